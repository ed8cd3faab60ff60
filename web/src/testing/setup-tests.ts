import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

configure({ asyncUtilTimeout: 10_000 });

// jsdom has no layout; charts with a responsive container need an observer that never fires.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
}

afterEach(() => {
  cleanup();
  delete window.__KELPA__;
  window.localStorage.clear();
  document.documentElement.removeAttribute('data-color-scheme');
  document.documentElement.classList.remove('dark');
});
