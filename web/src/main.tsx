import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/app';
import { preloadPages } from './app/routes/later-pages';
import { loadCharts } from './components/charts/lazy-charts';
import { prefetchStartPage } from './lib/queries';
import { queryClient } from './lib/query-client';
import './styles/index.css';

// The other pages and the charts are left out of the start page's code; they are fetched once
// it has settled, so that they open as quickly as before.
const LOAD_LATER_AFTER_MS = 2000;

prefetchStartPage(queryClient, window.location.pathname);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <App />
    </QueryClientProvider>
  </StrictMode>,
);

function loadLater() {
  for (const load of [preloadPages, loadCharts]) void load().catch(() => undefined);
}

window.addEventListener('load', () => window.setTimeout(loadLater, LOAD_LATER_AFTER_MS), { once: true });
