import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  delete window.__KELPA__;
  window.localStorage.clear();
  document.documentElement.removeAttribute('data-color-scheme');
  document.documentElement.classList.remove('dark');
});
