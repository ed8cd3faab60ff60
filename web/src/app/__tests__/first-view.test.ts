import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '@/lib/query-keys';
import { captureFirstView, handOverFirstView, keepFirstViewFresh, markupOfFirstScreen } from '../start/first-view';

function page(withFirstView: boolean) {
  document.documentElement.className = 'dark';
  document.documentElement.setAttribute('data-color-scheme', 'dark');
  document.body.innerHTML =
    (withFirstView ? '<div id="first-view" inert><div class="project-card">old</div></div>' : '') +
    '<div id="root"' + (withFirstView ? ' hidden' : '') + '></div>';
  return document.getElementById('root')!;
}

describe('first view', () => {
  let client: QueryClient;
  beforeEach(() => {
    client = new QueryClient();
    window.history.replaceState({}, '', '/');
  });
  afterEach(() => {
    client.clear();
    document.body.innerHTML = '';
  });

  it('stays on screen until the live portfolio has arrived, then gives way to it', async () => {
    const root = page(true);
    const released = vi.fn();
    document.addEventListener('kelpa:first-view-released', released, { once: true });
    handOverFirstView(client, root);
    root.innerHTML = '<div class="skeleton">loading</div>';
    // Other answers change nothing.
    client.setQueryData(queryKeys.bootStatus(), { ready: true });
    expect(document.getElementById('first-view')).not.toBeNull();
    expect(root.hidden).toBe(true);

    client.setQueryData(queryKeys.portfolio(), { projects: [] });
    await vi.waitFor(() => expect(document.getElementById('first-view')).toBeNull());
    expect(root.hidden).toBe(false);
    expect(released).toHaveBeenCalledTimes(1);
  });

  it('gives way at once to a page opened on another route, and waits for nothing without one', async () => {
    window.history.replaceState({}, '', '/settings');
    const root = page(true);
    handOverFirstView(client, root);
    await vi.waitFor(() => expect(document.getElementById('first-view')).toBeNull());
    expect(root.hidden).toBe(false);

    const plain = page(false);
    expect(() => handOverFirstView(client, plain)()).not.toThrow();
    expect(plain.hidden).toBe(false);
  });

  it('gives way when the portfolio fails too, so the page can show its error', async () => {
    const root = page(true);
    handOverFirstView(client, root);
    await client
      .fetchQuery({ queryKey: queryKeys.portfolio(), queryFn: () => Promise.reject(new Error('gone')), retry: false })
      .catch(() => undefined);
    await vi.waitFor(() => expect(document.getElementById('first-view')).toBeNull());
  });

  it('captures the drawn portfolio with its theme, and nothing else', () => {
    const root = page(false);
    root.innerHTML = '<main><div class="project-card">Alpha</div></main>';
    expect(captureFirstView(client, root)).toBeNull(); // no answer yet: a loading page
    client.setQueryData(queryKeys.portfolio(), { projects: [] });
    expect(captureFirstView(client, root)).toEqual({
      path: '/',
      html: '<main><div class="project-card">Alpha</div></main>',
      rootClass: 'dark',
      colorScheme: 'dark',
      atTop: true,
    });
    root.hidden = true; // still behind an earlier first view
    expect(captureFirstView(client, root)).toBeNull();
    root.hidden = false;
    window.history.replaceState({}, '', '/sessions');
    expect(captureFirstView(client, root)).toBeNull();
  });

  it('leaves out what lies below the first screen, wherever the page is scrolled to', () => {
    const root = page(false);
    root.innerHTML =
      '<header data-top="0">Portfolio</header>' +
      '<section data-top="100"><div class="project-card" data-top="100"><b data-top="120">a</b></div>' +
      '<div class="project-card" data-top="700"><b data-top="720">b</b></div></section>' +
      '<footer data-top="900"><i data-top="910">end</i></footer>';
    const place = (scrolled: number) =>
      vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
        const top = this === root ? -scrolled : Number(this.getAttribute('data-top')) - scrolled;
        return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) };
      });
    const expected =
      '<header data-top="0">Portfolio</header>' +
      '<section data-top="100"><div class="project-card" data-top="100"><b data-top="120">a</b></div></section>';
    for (const scrolled of [0, 400]) {
      const rects = place(scrolled);
      expect(markupOfFirstScreen(root, 600)).toBe(expected);
      rects.mockRestore();
    }
    // The live page itself is left as it was.
    expect(root.querySelectorAll('.project-card')).toHaveLength(2);
  });

  it('sends the drawing when the page has settled and whenever it is hidden', async () => {
    const root = page(false);
    root.innerHTML = '<main>cards</main>';
    client.setQueryData(queryKeys.portfolio(), { projects: [] });
    const sent: string[] = [];
    const listener = (e: Event) => sent.push((e as CustomEvent<string>).detail);
    window.addEventListener('kelpa:first-view', listener);
    let settle!: () => void;
    keepFirstViewFresh(client, root, new Promise<void>((resolve) => (settle = resolve)));
    expect(sent).toHaveLength(0);
    settle();
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    expect(JSON.parse(sent[0]).html).toBe('<main>cards</main>');

    root.innerHTML = '<main>newer cards</main>';
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(sent).toHaveLength(2);
    expect(JSON.parse(sent[1]).html).toBe('<main>newer cards</main>');
    visibility.mockRestore();
    window.removeEventListener('kelpa:first-view', listener);
  });
});
