import { afterAll, beforeAll, describe, expect, it, test } from 'vitest';
import { portfolio, projectCard } from '@/testing/data';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const rootScheme = (page: import('playwright-core').Page) =>
  page.evaluate(() => [document.documentElement.dataset.colorScheme, document.documentElement.classList.contains('dark')]);

const heading = (page: import('playwright-core').Page) => page.locator('h1').first().textContent();

const waitForHeading = (page: import('playwright-core').Page, title: string) =>
  page.waitForFunction((want) => document.querySelector('h1')?.textContent === want, title);

describe('theme', () => {
  test.each([
    ['light', ['light', false]],
    ['dark', ['dark', true]],
  ] as const)('with nothing stored it follows a %s system', async (colorScheme, expected) => {
    const { page, problems } = await openApp(session, { colorScheme });
    await until(() => rootScheme(page)).toEqual(expected);
    await until(() => page.getByRole('button', { name: 'System' }).getAttribute('aria-pressed')).toBe('true');
    expect(problems).toEqual([]);
    await page.context().close();
  });

  it('switches live with the system and keeps an explicit choice across a reload', async () => {
    const { page } = await openApp(session, { colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));

    await page.getByRole('button', { name: 'Light' }).click();
    await until(() => rootScheme(page)).toEqual(['light', false]);
    await page.getByRole('button', { name: 'Dark' }).click();
    await until(() => page.evaluate(() => localStorage.getItem('kelpa-dashboard-theme'))).toBe('dark');

    await page.emulateMedia({ colorScheme: 'light' });
    await page.reload();
    await page.locator('nav[aria-label="Main"]').waitFor();
    await until(() => rootScheme(page)).toEqual(['dark', true]);
    await until(() => page.locator('.theme-toggle-active').textContent()).toBe('Dark');
    await page.context().close();
  });

  it('ignores a stored value that is not exactly one of the three words', async () => {
    const { page } = await openApp(session, { colorScheme: 'light', localStorage: { 'kelpa-dashboard-theme': 'Dark' } });
    await until(() => rootScheme(page)).toEqual(['light', false]);
    await page.context().close();
  });
});

describe('navigation', () => {
  it('moves between the four pages through the bar and marks the current link', async () => {
    const { page, problems } = await openApp(session);
    const nav = page.getByRole('navigation', { name: 'Main' });
    for (const [label, path, title] of [
      ['Sessions', '/sessions', 'Sessions'],
      ['Settings', '/settings', 'Settings'],
      ['Portfolio', '/', 'Portfolio'],
    ]) {
      await nav.getByRole('link', { name: label }).click();
      await page.waitForURL((url) => url.pathname === path);
      await waitForHeading(page, title!);
      await until(() => nav.locator('.nav-link.active').textContent()).toBe(label);
    }
    expect(problems).toEqual([]);
    await page.context().close();
  });

  test.each([
    // The project page titles itself with the project's name (the fixture's "alpha").
    ['/project/alpha-1a2b3c4d', 'alpha', 0],
    ['/settings', 'Settings', 1],
    ['/index.html', null, 0],
  ])('a reload on %s serves the entry page and shows its route', async (path, title, active) => {
    const { page } = await openApp(session, { path });
    if (title != null) await waitForHeading(page, title);
    await until(() => page.locator('h1').count()).toBe(title == null ? 0 : 1);
    if (title != null) await until(() => heading(page)).toBe(title);
    await until(() => page.locator('.nav-link.active').count()).toBe(active);
    await page.context().close();
  });
});

describe('tray navigation', () => {
  test.each<[string, unknown, string]>([
    ['tagged project route', { event: 'trayNavigate', data: { route: '/project/beta-00ff00ff' } }, '/project/beta-00ff00ff'],
    ['plain settings route', { route: '/settings' }, '/settings'],
    ['tagged root route', { event: 'trayNavigate', data: { route: '/' } }, '/'],
    ['sessions (not a tray route)', { event: 'trayNavigate', data: { route: '/sessions' } }, '/start'],
    ['project without an id', { event: 'trayNavigate', data: { route: '/project/' } }, '/start'],
    ['project with two segments', { event: 'trayNavigate', data: { route: '/project/a/b' } }, '/start'],
    ['bare text', '/settings', '/start'],
    ['no payload', undefined, '/start'],
  ])('%s', async (_name, payload, expectedPath) => {
    const { page } = await openApp(session, { path: '/start' });
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.listenerCount('trayNavigate') === 1);
    // The handler runs synchronously inside emit, so the location is final when it returns.
    await fixture.emit(page, 'trayNavigate', payload);
    await until(() => page.evaluate(() => window.location.pathname)).toBe(expectedPath);
    if (expectedPath !== '/start') await page.locator('h1').waitFor();
    else await until(() => page.locator('h1').count()).toBe(0);
    await page.context().close();
  });
});

describe('outside the desktop window', () => {
  it('still renders the shell and switches themes', async () => {
    const { page, problems } = await openApp(session, { bridge: false });
    await page.getByRole('button', { name: 'Dark' }).click();
    await until(() => rootScheme(page)).toEqual(['dark', true]);
    expect(problems).toEqual([]);
    await page.context().close();
  });
});

describe('style', () => {
  it('renders text in the system font stack even though the embedded font is declared', async () => {
    const { page } = await openApp(session);
    const [family, size] = await page.evaluate(() => {
      const style = getComputedStyle(document.body);
      return [style.fontFamily, style.fontSize];
    });
    expect(family.startsWith('-apple-system')).toBe(true);
    expect(size).toBe('14px');
    await page.context().close();
  });

  it('draws the emoji of planning files in colour, through the emoji font its stack names', async () => {
    const milestone = '🚧 v2.0 Live sync ✅';
    const { page } = await openApp(session, {
      answers: { get_portfolio: { ok: portfolio({ projects: [projectCard({ currentMilestoneName: milestone })] }) } },
    });
    await page.getByText(milestone).waitFor();
    const { family, coloured, digitsAsText } = await page.evaluate(async () => {
      await document.fonts.ready;
      const family = getComputedStyle(document.body).fontFamily;
      // Drawn in the page's own stack: a colour glyph leaves saturated pixels, a missing one a
      // grey box or nothing.
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 48;
      const context = canvas.getContext('2d')!;
      context.font = `32px ${family}`;
      context.textBaseline = 'top';
      context.fillText('🚧', 4, 4);
      const pixels = context.getImageData(0, 0, 48, 48).data;
      let coloured = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        const [r, g, b, a] = [pixels[i]!, pixels[i + 1]!, pixels[i + 2]!, pixels[i + 3]!];
        if (a > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 80) coloured++;
      }
      // Digits and spaces stay in the text font, though emoji fonts carry them too.
      context.font = `32px ${family}`;
      const withEmoji = context.measureText('2026 10 31').width;
      context.font = '32px sans-serif';
      return { family, coloured, digitsAsText: withEmoji === context.measureText('2026 10 31').width };
    });
    expect(family).toMatch(/sans-serif, "Noto Color Emoji"/);
    expect(coloured).toBeGreaterThan(20);
    expect(digitsAsText).toBe(true);
    await page.context().close();
  });

  test.each([
    [1280, false],
    [600, true],
  ])('at %i px the nav links sit under the brand: %s', async (width, stacked) => {
    const { page } = await openApp(session, { width });
    const [brand, link, toggle] = await Promise.all(
      ['.app-brand', '.nav-link', '.theme-toggle'].map((sel) => page.locator(sel).first().boundingBox()),
    );
    expect(link!.y > brand!.y + brand!.height - 1).toBe(stacked);
    // The theme toggle takes the full width only in the narrow layout.
    expect(Math.round(toggle!.width) >= width - 2 * 16 - 1).toBe(stacked);
    await page.context().close();
  });
});

describe('screenshots', () => {
  test.each(['light', 'dark'] as const)('the shell in the %s scheme', async (colorScheme) => {
    const { page } = await openApp(session, { colorScheme, path: '/settings' });
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, `shell-${colorScheme}`);
    await page.setViewportSize({ width: 600, height: 700 });
    await screenshot(page, `shell-${colorScheme}-narrow`);
    await page.context().close();
  });
});
