import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, test, vi } from 'vitest';
import { installFixtureBridge } from '@/testing/fixture-bridge';
import { defaultAnswers } from '@/testing/data';
import { THEME_STORAGE_KEY } from '@/lib/theme';
import { App } from '../app';
import { preloadPages } from '../routes/later-pages';

/** A controllable "(prefers-color-scheme: dark)". */
function fakeSystemScheme(dark: boolean) {
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const query = {
    matches: dark,
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    set(next: boolean) {
      query.matches = next;
      act(() => listeners.forEach((l) => l({ matches: next })));
    },
  };
}

function renderApp(path = '/') {
  window.history.replaceState(null, '', path);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <App />
    </QueryClientProvider>,
  );
}

const root = document.documentElement;
const scheme = () => [root.getAttribute('data-color-scheme'), root.classList.contains('dark')];

afterEach(() => vi.unstubAllGlobals());

// The pages outside the start bundle, loaded as the running page loads them once it has settled:
// a page still suspended would wait on React's act queue, which a synchronous render never flushes.
beforeAll(preloadPages);

describe('theme', () => {
  test.each<[string | null, boolean, string, (string | boolean)[]]>([
    [null, false, 'System', ['light', false]],
    [null, true, 'System', ['dark', true]],
    ['dark', false, 'Dark', ['dark', true]],
    ['light', true, 'Light', ['light', false]],
    ['system', true, 'System', ['dark', true]],
    ['Dark', false, 'System', ['light', false]],
    ['', true, 'System', ['dark', true]],
  ])('stored %j with a dark system %s starts as %s', (stored, systemDark, pressed, expected) => {
    if (stored != null) window.localStorage.setItem(THEME_STORAGE_KEY, stored);
    fakeSystemScheme(systemDark);
    renderApp();
    const group = screen.getByRole('group', { name: 'Theme mode' });
    expect(within(group).getByRole('button', { pressed: true })).toHaveAccessibleName(pressed);
    expect(scheme()).toEqual(expected);
  });

  it('follows the system live only while the mode is System, and stores the choice', async () => {
    const system = fakeSystemScheme(false);
    renderApp();
    system.set(true);
    expect(scheme()).toEqual(['dark', true]);

    await userEvent.click(screen.getByRole('button', { name: 'Light' }));
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
    expect(scheme()).toEqual(['light', false]);
    expect(screen.getByRole('button', { name: 'Light' })).toHaveClass('theme-toggle-active');
    system.set(false);
    system.set(true);
    expect(scheme()).toEqual(['light', false]);
  });

  it('keeps working when storage refuses reads and writes', async () => {
    fakeSystemScheme(false);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    renderApp();
    await userEvent.click(screen.getByRole('button', { name: 'Dark' }));
    expect(scheme()).toEqual(['dark', true]);
  });
});

describe('navigation bar', () => {
  test.each([
    ['/', 'Portfolio', 'Portfolio'],
    // Without a bridge the project page stays in its loading state, which has no title.
    ['/project/alpha-1a2b3c4d', null, null],
    ['/sessions', 'Sessions', 'Sessions'],
    ['/settings', 'Settings', 'Settings'],
    ['/index.html', null, null],
  ])('on %s marks %s current and shows the heading %s', (path, current, heading) => {
    fakeSystemScheme(false);
    renderApp(path);
    const nav = screen.getByRole('navigation', { name: 'Main' });
    const currentLinks = within(nav)
      .getAllByRole('link')
      .filter((link) => link.classList.contains('active'))
      .map((link) => link.textContent);
    expect(currentLinks).toEqual(current == null ? [] : [current]);
    const headings = screen.queryAllByRole('heading', { level: 1 }).map((h) => h.textContent);
    expect(headings).toEqual(heading == null ? [] : [heading]);
  });

  it('follows a tray navigation event', async () => {
    fakeSystemScheme(false);
    installFixtureBridge({ answers: defaultAnswers() });
    renderApp('/sessions');
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    act(() => window.__KELPA_FIXTURE__!.emit('trayNavigate', { event: 'trayNavigate', data: { route: '/settings' } }));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Settings');
    expect(window.location.pathname).toBe('/settings');
  });
});
