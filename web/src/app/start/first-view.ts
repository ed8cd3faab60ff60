// The first view: the portfolio as it was last drawn, which the program keeps and puts in the
// entry page ("#first-view", inert), so that it is on screen before the page's script has run.
// The live page renders hidden beneath it and takes over once its own portfolio has arrived.
import type { QueryClient } from '@tanstack/react-query';
import { queryKeys } from '@/lib/query-keys';

export const FIRST_VIEW_ID = 'first-view';
const PORTFOLIO_PATH = '/';
// What the program is sent: the drawing of the portfolio and the theme it was drawn in.
// `atTop`: the window shows the top of the page, so that a picture of it is the first view too.
export type FirstViewRecord = { path: string; html: string; rootClass: string; colorScheme: string; atTop: boolean };

export function firstViewElement(doc: Document = document): HTMLElement | null {
  return doc.getElementById(FIRST_VIEW_ID);
}

const nextFrame = () =>
  new Promise<void>((resolve) => {
    // A view that is not drawn runs no frames; the timer keeps the take-over from waiting.
    const timer = window.setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      window.clearTimeout(timer);
      resolve();
    });
  });

/** Resolves once the first view has reached the screen, so the script's work does not delay it. */
export async function firstViewPainted(): Promise<void> {
  await nextFrame();
  await nextFrame();
}

function portfolioSettled(client: QueryClient): boolean {
  const status = client.getQueryState(queryKeys.portfolio())?.status;
  return status === 'success' || status === 'error';
}

/**
 * Shows the live page in place of the first view once the page's own portfolio has arrived and
 * been drawn, or at once when the page opened elsewhere. Returns a function that stops waiting.
 */
export function handOverFirstView(client: QueryClient, root: HTMLElement, doc: Document = document): () => void {
  const first = firstViewElement(doc);
  if (!first) return () => undefined;
  let done = false;
  const release = () => {
    if (done) return;
    done = true;
    unsubscribe();
    first.remove();
    root.hidden = false;
    doc.dispatchEvent(new Event('kelpa:first-view-released'));
  };
  const check = () => {
    if (doc.location.pathname !== PORTFOLIO_PATH || portfolioSettled(client)) {
      // The portfolio's cards commit in the render the answer causes: a frame later they are in.
      void nextFrame().then(release);
    }
  };
  const unsubscribe = client.getQueryCache().subscribe(check);
  check();
  return () => {
    done = true;
    unsubscribe();
  };
}

/**
 * The root's markup without what lies below the window's first screen: the first view is shown
 * at the top and only for a moment, and each element left out is style and layout the engine
 * need not do before the first paint.
 */
export function markupOfFirstScreen(root: HTMLElement, screenHeight: number): string {
  // Places from the top of the root, wherever the page is scrolled to now.
  const origin = root.getBoundingClientRect().top;
  const isBelow = (element: Element) => element.getBoundingClientRect().top - origin >= screenHeight;
  const live = Array.from(root.querySelectorAll('*'));
  const below = new Set<number>();
  live.forEach((element, index) => {
    const parent = element.parentElement;
    // Only the outermost element of each part below the screen: its own children go with it.
    if (isBelow(element) && !(parent && parent !== root && isBelow(parent))) below.add(index);
  });
  if (below.size === 0) return root.innerHTML;
  const copy = root.cloneNode(true) as HTMLElement;
  const copied = Array.from(copy.querySelectorAll('*'));
  for (const index of below) copied[index]?.remove();
  return copy.innerHTML;
}

/** The record of the portfolio as drawn now, or null when the page shows something else. */
export function captureFirstView(client: QueryClient, root: HTMLElement, doc: Document = document): FirstViewRecord | null {
  if (doc.location.pathname !== PORTFOLIO_PATH || root.hidden) return null;
  if (client.getQueryState(queryKeys.portfolio())?.status !== 'success') return null;
  if (!root.firstElementChild) return null;
  const html = doc.documentElement;
  const screenHeight = doc.defaultView?.innerHeight ?? 0;
  return {
    path: PORTFOLIO_PATH,
    html: screenHeight > 0 ? markupOfFirstScreen(root, screenHeight) : root.innerHTML,
    rootClass: html.className,
    colorScheme: html.getAttribute('data-color-scheme') ?? '',
    atTop: (doc.defaultView?.scrollY ?? 0) <= 0,
  };
}

/** Hands the record to the program (through the bridge's relay); nothing happens outside it. */
export function sendFirstView(record: FirstViewRecord): void {
  window.dispatchEvent(new CustomEvent('kelpa:first-view', { detail: JSON.stringify(record) }));
}

/** Keeps the program's first view fresh: when the page has settled and whenever it is hidden. */
export function keepFirstViewFresh(client: QueryClient, root: HTMLElement, settled: Promise<void>): void {
  const save = () => {
    const record = captureFirstView(client, root);
    if (record) sendFirstView(record);
  };
  void settled.then(save);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') save();
  });
}
