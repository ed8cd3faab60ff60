import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/app';
import { loadCharts } from './components/charts/lazy-charts';
import { prefetchStartPage } from './lib/queries';
import { queryClient } from './lib/query-client';
import './styles/index.css';

// The charts are left out of the start page's code; they are fetched once it has settled, so
// that the pages with charts open as quickly as before.
const LOAD_CHARTS_AFTER_MS = 2000;

prefetchStartPage(queryClient, window.location.pathname);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <App />
    </QueryClientProvider>
  </StrictMode>,
);

window.addEventListener('load', () => window.setTimeout(() => void loadCharts().catch(() => undefined), LOAD_CHARTS_AFTER_MS), {
  once: true,
});
