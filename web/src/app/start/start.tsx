import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from '../app';
import { preloadPages } from '../routes/later-pages';
import { loadChartsOnIntent } from '@/components/charts/lazy-charts';
import { prefetchStartPage } from '@/lib/queries';
import { queryClient } from '@/lib/query-client';
import { handOverFirstView, keepFirstViewFresh } from './first-view';

// The other pages are left out of the start page's code; they are fetched once it has settled,
// so that they open as quickly as before. The charts come when the user heads for them.
const LOAD_LATER_AFTER_MS = 2000;

const whenLoaded = () =>
  new Promise<void>((resolve) => {
    if (document.readyState === 'complete') resolve();
    else window.addEventListener('load', () => resolve(), { once: true });
  });

export function start() {
  prefetchStartPage(queryClient, window.location.pathname);
  const root = document.getElementById('root')!;
  handOverFirstView(queryClient, root);
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <App />
      </QueryClientProvider>
    </StrictMode>,
  );
  const settled = whenLoaded().then(
    () => new Promise<void>((resolve) => window.setTimeout(resolve, LOAD_LATER_AFTER_MS)),
  );
  void settled.then(() => preloadPages().catch(() => undefined));
  loadChartsOnIntent();
  keepFirstViewFresh(queryClient, root, settled);
}
