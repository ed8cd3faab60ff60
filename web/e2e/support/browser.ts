// Opens the built front end in headless Chromium with the fixture bridge installed before the
// page's own scripts run.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { inject } from 'vitest';
import { installFixtureBridge, type FixtureAnswer, type FixtureBridgeConfig } from '@/testing/fixture-bridge';
import { defaultAnswers } from '@/testing/data';

export const CHROMIUM_PATH = process.env.KELPA_CHROMIUM ?? '/usr/bin/chromium';
// In the checkout's own build folder: a fixed folder under /tmp belongs to whoever ran the
// tests first, and another user's run could not write there.
export const SCREENSHOT_DIR =
  process.env.KELPA_SCREENSHOT_DIR ?? fileURLToPath(new URL('../../../build/web-shots', import.meta.url));

export type E2eSession = {
  browser: Browser;
  close: () => Promise<void>;
};

/** `showScrollbars` draws scroll bars as a desktop window does; headless Chromium hides them. */
export async function launch(options: { showScrollbars?: boolean } = {}): Promise<E2eSession> {
  // Playwright gives every launch a fresh temporary profile of its own.
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    ignoreDefaultArgs: options.showScrollbars ? ['--hide-scrollbars'] : undefined,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

export type OpenOptions = {
  path?: string;
  /** Replaces the default answers of these commands. */
  answers?: Record<string, FixtureAnswer | FixtureAnswer[]>;
  /** Without a bridge the page behaves as in an ordinary browser. */
  bridge?: boolean;
  colorScheme?: 'light' | 'dark';
  width?: number;
  height?: number;
  /** Script source run in the page before its own scripts. */
  init?: string;
  /** Runs in the page before it loads, e.g. to seed local storage. */
  localStorage?: Record<string, string>;
};

export type OpenedPage = { page: Page; problems: string[] };

export async function openApp(session: E2eSession, options: OpenOptions = {}): Promise<OpenedPage> {
  const context = await session.browser.newContext({
    viewport: { width: options.width ?? 1280, height: options.height ?? 800 },
    colorScheme: options.colorScheme ?? 'light',
    locale: 'en-US',
  });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  if (options.init) await page.addInitScript(options.init);
  if (options.localStorage) {
    await page.addInitScript((entries: Record<string, string>) => {
      // Only seed once per context, so a reload sees what the page itself stored.
      if (sessionStorage.getItem('__seeded') == null) {
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
        sessionStorage.setItem('__seeded', '1');
      }
    }, options.localStorage);
  }
  if (options.bridge !== false) {
    const config: FixtureBridgeConfig = { answers: { ...defaultAnswers(), ...options.answers } };
    await page.addInitScript(installFixtureBridge, config);
  }
  await page.goto(inject('baseUrl') + (options.path ?? '/'));
  await page.locator('nav[aria-label="Main"]').waitFor();
  return { page, problems };
}

/** The whole page, or with `fullPage: false` the viewport only (a page thousands of cards long). */
export async function screenshot(page: Page, name: string, { fullPage = true } = {}): Promise<string> {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const file = join(SCREENSHOT_DIR, `${name}.png`);
  await page.screenshot({ path: file, fullPage });
  return file;
}

/** The fixture's record of calls and its event sender, reached inside the page. */
export const fixture = {
  callsOf: (page: Page, cmd: string) =>
    page.evaluate((name) => window.__KELPA_FIXTURE__!.callsOf(name), cmd),
  emit: (page: Page, event: string, payload?: unknown) =>
    page.evaluate(([name, body]) => window.__KELPA_FIXTURE__!.emit(name as string, body), [event, payload] as const),
  release: (page: Page, label: string) => page.evaluate((name) => window.__KELPA_FIXTURE__!.release(name), label),
  setAnswer: (page: Page, cmd: string, answer: FixtureAnswer | FixtureAnswer[]) =>
    page.evaluate(([name, body]) => window.__KELPA_FIXTURE__!.setAnswer(name as string, body as FixtureAnswer), [cmd, answer] as const),
};
