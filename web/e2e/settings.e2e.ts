import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { hiddenProject, portfolio, projectCard, settings, watcherStatus } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import { launch, openApp, screenshot, type E2eSession } from './support/browser';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const stored = settings({
  scanRoots: ['~/Documents', '~/work/clients'],
  hiddenProjectIds: ['legacy-9f8e7d6c'],
  trayHiddenProjectIds: ['beacon-11223344'],
  autostartEnabled: true,
  trayBarMaxProjects: 6,
  trayBarSort: 'progress',
  globalSessionsDefaultRange: '30d',
});

const realisticPortfolio = portfolio({
  projects: [
    projectCard({ id: 'atlas-0a1b2c3d', name: 'atlas-dashboard' }),
    projectCard({ id: 'beacon-11223344', name: 'beacon' }),
    projectCard({ id: 'cobalt-55667788', name: 'cobalt-cli' }),
  ],
  hiddenProjects: [hiddenProject({ id: 'legacy-9f8e7d6c', name: 'legacy-experiments' })],
});

const pollingStatus = watcherStatus({
  roots: [
    { root: '/home/dev/Documents/atlas-dashboard/.planning', mode: 'native', retryEnabled: false },
    {
      root: '/mnt/nas/clients/beacon/.planning',
      mode: 'polling',
      reasonCategory: 'filesystem',
      reason: 'Filesystem does not support native watching',
      fixHint: 'Move the project to a local folder or keep polling enabled.',
      pollingIntervalSeconds: 60,
      retryEnabled: false,
    },
  ],
});

const realisticAnswers = (): Record<string, FixtureAnswer | FixtureAnswer[]> => ({
  get_settings: { ok: stored },
  save_settings: { ok: stored },
  get_portfolio: { ok: realisticPortfolio },
  get_watcher_status: { ok: pollingStatus },
  'plugin:app|version': { ok: '0.1.8' },
});

const openSettings = (answers: Record<string, FixtureAnswer | FixtureAnswer[]> = {}, extra = {}) =>
  openApp(session, { path: '/settings', answers: { ...realisticAnswers(), ...answers }, ...extra });

async function waitFilled(page: Page) {
  await page.waitForFunction(() => (document.getElementById('scan-root-1') as HTMLInputElement | null)?.value === '~/work/clients');
}

describe('settings page look', () => {
  test.each(['light', 'dark'] as const)('renders finished in the %s scheme', async (colorScheme) => {
    const { page, problems } = await openSettings({}, { colorScheme, height: 900 });
    await waitFilled(page);
    await page.getByText('Live updates are using polling').waitFor();
    await page.getByText('Current version: 0.1.8').waitFor();
    await screenshot(page, `settings-${colorScheme}`);
    expect(problems).toEqual([]);
    await page.context().close();
  });
});
