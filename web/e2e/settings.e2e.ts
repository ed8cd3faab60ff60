import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, test } from 'vitest';
import { hiddenProject, portfolio, projectCard, settings, watcherStatus } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import type { WatcherReasonCategory, WatcherRootStatus } from '@/lib/types';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';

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
  test.each([
    ['light', 1280, 'settings-light'],
    ['dark', 1280, 'settings-dark'],
    ['dark', 860, 'settings-dark-narrow'],
  ] as const)('renders finished in the %s scheme at %i px', async (colorScheme, width, name) => {
    const { page, problems } = await openSettings({}, { colorScheme, width, height: 900 });
    await waitFilled(page);
    await page.getByText('Live updates are using polling').waitFor();
    await page.getByText('Current version: 0.1.8').waitFor();
    await screenshot(page, name);
    // Below 900 px the side column and the maintenance panels stack under the form.
    const columns = await page.evaluate(() =>
      ['.settings-grid', '.settings-maintenance-grid'].map(
        (selector) => getComputedStyle(document.querySelector(selector)!).gridTemplateColumns.split(' ').length,
      ),
    );
    expect(columns).toEqual(width > 900 ? [2, 3] : [1, 1]);
    expect(problems).toEqual([]);
    await page.context().close();
  });
});

const savedInputs = async (page: Page) =>
  (await fixture.callsOf(page, 'save_settings')).map((call) => (call.args as { input: unknown }).input);

describe('settings form', () => {
  it('refuses bar counts outside 1..16 through the field\'s own validation and saves the whole record', async () => {
    const { page, problems } = await openSettings();
    await waitFilled(page);
    const count = page.getByRole('spinbutton', { name: 'Max tray bars' });
    const save = page.getByRole('button', { name: 'Save Settings' });
    for (const bad of ['0', '17', '2.5']) {
      await count.fill(bad);
      await save.click();
      expect(await count.evaluate((el) => (el as HTMLInputElement).validationMessage)).not.toBe('');
    }
    await count.fill('');
    await until(() => count.inputValue()).toBe('0');
    await until(() => savedInputs(page)).toEqual([]);
    await until(() => page.locator('[role="alert"]').count()).toBe(0);

    await count.fill('16');
    await page.getByRole('textbox', { name: 'Scan root 2' }).fill('  ~/work/clients/acme  ');
    await page.getByRole('checkbox', { name: 'beacon' }).click();
    await page.getByRole('checkbox', { name: 'cobalt-cli' }).click();
    await page.getByRole('radio', { name: 'Recent activity' }).click();
    await page.getByRole('checkbox', { name: 'Launch on login' }).click();
    await until(() => page.getByText('Off by default. Enable this to keep the tray dashboard available after sign-in.').count()).toBe(1);
    await count.press('Enter');
    await page.getByText('Settings saved').waitFor();
    await until(() => savedInputs(page)).toEqual([
      {
        ...stored,
        scanRoots: ['~/Documents', '~/work/clients/acme'],
        trayHiddenProjectIds: ['cobalt-55667788'],
        trayBarMaxProjects: 16,
        trayBarSort: 'recent_activity',
        autostartEnabled: false,
      },
    ]);
    await until(() => page.getByRole('textbox', { name: 'Scan root 2' }).inputValue()).toBe('  ~/work/clients/acme  ');
    expect(problems).toEqual([]);
    await page.context().close();
  });

  it('names the rejected root of a too-broad scan root', async () => {
    const { page } = await openSettings({
      save_settings: {
        err: { kind: 'invalidScanRoot', message: 'too broad', path: '/home/dev', reason: 'too broad' },
      },
    });
    await waitFilled(page);
    await page.getByRole('textbox', { name: 'Scan root 1' }).fill('~');
    await page.getByRole('button', { name: 'Save Settings' }).click();
    const alert = page.locator('.scan-root-error[role="alert"]');
    await alert.waitFor();
    await until(() => alert.innerText()).toContain('Rejected path: /home/dev');
    await until(() => page.getByText('Settings saved').count()).toBe(0);
    await screenshot(page, 'settings-rejected-root');
    await page.context().close();
  });

  it('unhides a project with the stored record and shows the list the portfolio then answers', async () => {
    const { page } = await openSettings();
    await waitFilled(page);
    // An unsaved form edit must not ride along with the unhide.
    await page.getByRole('textbox', { name: 'Scan root 1' }).fill('~/Desktop');
    await fixture.setAnswer(page, 'get_portfolio', { ok: { ...realisticPortfolio, hiddenProjects: [] } });
    await page.getByRole('button', { name: 'Unhide Project' }).click();
    await page.getByText('No hidden projects').waitFor();
    await until(() => savedInputs(page)).toEqual([{ ...stored, hiddenProjectIds: [] }]);
    await page.context().close();
  });
});

describe('maintenance', () => {
  it('rebuilds behind its box, showing progress, and unticks the box once the run has ended', async () => {
    const { page } = await openSettings({
      rebuild_cache: {
        steps: [
          { message: { event: 'started', data: { root_count: 1 } } },
          { message: { event: 'projectFound', data: { project_id: 'a', project_name: 'atlas-dashboard', root_path: '/a' } } },
          { hold: 'rebuild' },
          { message: { event: 'finished', data: { discovered_count: 1, parsed_count: 1, error_count: 0 } } },
          { ok: { discoveredCount: 1, parsedCount: 1, errorCount: 0 } },
        ],
      },
    });
    const rebuild = page.getByRole('button', { name: 'Rebuild Cache' });
    await until(() => rebuild.isDisabled()).toBe(true);
    await page.getByRole('checkbox', { name: 'Confirm rebuild cache' }).click();
    await rebuild.click();
    await page.getByText('Found atlas-dashboard').waitFor();
    await until(() => rebuild.isDisabled()).toBe(true);
    await until(() => page.locator('#scan-status-title').innerText()).toBe('Scanning projects');
    await fixture.release(page, 'rebuild');
    await page.locator('#scan-status-title', { hasText: 'Scan complete' }).waitFor();
    // The confirmation was for that run: the next one asks again.
    await until(() => page.getByRole('checkbox', { name: 'Confirm rebuild cache' }).getAttribute('aria-checked')).toBe('false');
    await until(() => rebuild.isDisabled()).toBe(true);
    await until(() => fixture.callsOf(page, 'rebuild_cache')).toHaveLength(1);
    await page.context().close();
  });

  it('clears the session index and unticks its box', async () => {
    const { page } = await openSettings();
    await page.getByRole('checkbox', { name: 'Confirm clear session index' }).click();
    await page.getByRole('button', { name: 'Clear Session Index' }).click();
    await page.locator('.checkbox-row', { hasText: 'Confirm clear session index' }).locator('[aria-checked="false"]').waitFor();
    await until(() => fixture.callsOf(page, 'clear_session_index')).toEqual([{ cmd: 'clear_session_index', args: {} }]);
    await until(() => page.locator('#indexing-title').locator('..').locator('[role="alert"]').count()).toBe(0);
    await page.context().close();
  });
});

const polledRoot = (root: string, reasonCategory: WatcherReasonCategory, fixHint: string): WatcherRootStatus => ({
  root,
  mode: 'polling',
  reasonCategory,
  reason: 'x',
  fixHint,
  pollingIntervalSeconds: 60,
  retryEnabled: false,
});

describe('watcher status panel', () => {
  const panelText = (page: Page) => page.locator('section[aria-labelledby="watcher-status-title"]').innerText();

  test.each([
    ['native roots only', { ok: watcherStatus({ roots: [{ root: '/a', mode: 'native', retryEnabled: false }] }) }, ['Live updates active', 'All watched roots are using native file updates.']],
    [
      'three polled roots',
      {
        ok: watcherStatus({
          roots: [
            polledRoot('/mnt/a', 'permission', 'Check folder permissions, then restart the app to restore native watching.'),
            polledRoot('/mnt/b', 'watchLimit', ''),
            polledRoot('/mnt/c', 'unknown', 'No action needed unless updates feel stale.'),
          ],
        }),
      },
      ['3 roots are being checked every 60 seconds.', 'Permission denied', 'System watch limit reached', 'Native watcher unavailable'],
    ],
    ['a status still loading', { steps: [{ hold: 'never' }] }, ['Loading live update status']],
  ] as [string, FixtureAnswer, string[]][])('shows %s', async (_, answer, expected) => {
    const { page } = await openSettings({ get_watcher_status: answer });
    await page.getByText(expected[0]!).waitFor();
    const text = await panelText(page);
    for (const part of expected) expect(text).toContain(part);
    await page.context().close();
  });

  it('shows the failure alert after the retries, and the status once the watcher reports a change', async () => {
    const { page } = await openSettings({ get_watcher_status: { err: { kind: 'io', message: 'watcher gone' } } });
    await page.getByText('Live update status could not be loaded.', { exact: false }).waitFor({ timeout: 30_000 });
    await fixture.setAnswer(page, 'get_watcher_status', { ok: pollingStatus });
    await fixture.emit(page, 'watcher:status-changed');
    await page.getByText('Data is delayed, not stopped.').waitFor();
    await until(() => page.locator('section[aria-labelledby="watcher-status-title"] [role="alert"]').count()).toBe(0);
    await page.context().close();
  });
});

const release = { version: '0.2.0', currentVersion: '0.1.8', date: '2026-12-01T00:00:00Z', body: 'Fixes' };

describe('update panel', () => {
  const updatePanel = (page: Page) => page.locator('section[aria-labelledby="update-panel-title"]');
  const updateTitle = (page: Page) => page.locator('#update-panel-title');
  async function waitTitle(page: Page, title: string) {
    await page.locator('#update-panel-title', { hasText: title }).waitFor();
  }
  const toneOf = (page: Page) => updatePanel(page).locator('.update-status').getAttribute('class');

  it('opens "Not checked yet" without a check, then walks check, available, Later, install and restart', async () => {
    const { page, problems } = await openSettings({
      'plugin:updater|check': { steps: [{ hold: 'check' }, { ok: release }] },
      'plugin:updater|download_and_install': {
        steps: [
          { message: { event: 'Started', data: { contentLength: 10 } } },
          { hold: 'download' },
          { message: { event: 'Finished' } },
          { ok: null },
        ],
      },
      'plugin:process|restart': [{ ok: null }, { steps: [{ hold: 'restart' }, { ok: null }] }],
    });
    await page.getByText('Current version: 0.1.8').waitFor();
    await until(() => updateTitle(page).innerText()).toBe('Not checked yet');
    await until(() => fixture.callsOf(page, 'plugin:updater|check')).toHaveLength(0);

    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await waitTitle(page, 'Checking for updates');
    await until(() => page.getByRole('button', { name: 'Check for Updates' }).isDisabled()).toBe(true);
    await fixture.release(page, 'check');
    await waitTitle(page, 'Update available');
    await until(() => updatePanel(page).locator('.update-status').innerText()).toBe(
      'Version 0.1.8 -> 0.2.0 is ready. Install it now or keep using this version.',
    );
    await until(() => toneOf(page)).toBe('update-status available');
    await screenshot(page, 'settings-update-available');

    await page.getByRole('button', { name: 'Later' }).click();
    await waitTitle(page, 'KELPA Dashboard is up to date');
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await page.getByRole('button', { name: 'Install Update' }).click();
    await waitTitle(page, 'Installing update');
    await until(() => page.getByRole('button', { name: 'Check for Updates' }).isDisabled()).toBe(true);
    await fixture.release(page, 'download');
    await waitTitle(page, 'Restart to finish update');

    const restart = page.getByRole('button', { name: 'Restart Now' });
    await restart.click();
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('plugin:process|restart').length === 2);
    await until(() => restart.isDisabled()).toBe(true);
    await fixture.release(page, 'restart');
    await page.waitForFunction(() => !(document.querySelector('.update-actions button') as HTMLButtonElement).disabled);
    await until(() => fixture.callsOf(page, 'plugin:updater|download_and_install')).toHaveLength(2);
    await until(() => updateTitle(page).innerText()).toBe('Restart to finish update');
    expect(problems).toEqual([]);
    await page.context().close();
  });

  test.each([
    ['a network failure', 'error sending request for url', 'Update check failed', 'warning', 'check your network or try again later'],
    ['a certificate verification failure', 'invalid peer certificate: UnknownIssuer (VERIFY failed)', 'Update verification failed', 'danger', 'could not be verified'],
  ])('a check ending in %s', async (_, failure, title, tone, message) => {
    const { page } = await openSettings({ 'plugin:updater|check': { err: failure } });
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await waitTitle(page, title);
    await until(() => toneOf(page)).toBe(`update-status ${tone}`);
    await until(() => updatePanel(page).locator('[role="status"]').innerText()).toContain(message);
    await fixture.setAnswer(page, 'plugin:updater|check', { ok: null });
    await page.getByRole('button', { name: 'Try Again' }).click();
    await waitTitle(page, 'KELPA Dashboard is up to date');
    await page.context().close();
  });

  it('reports a failed install and checks again on "Try Again"', async () => {
    const { page, problems } = await openSettings({
      'plugin:updater|check': { ok: release },
      'plugin:updater|download_and_install': { err: 'download failed: 404' },
    });
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await page.getByRole('button', { name: 'Install Update' }).click();
    await waitTitle(page, 'Installation failed');
    await until(() => updatePanel(page).locator('[role="status"]').innerText()).toBe(
      'Update install failed. The dashboard will keep running on this version; try again later.',
    );
    expect(problems).toEqual([expect.stringContaining('Update install failed')]);
    await page.getByRole('button', { name: 'Try Again' }).click();
    await waitTitle(page, 'Update available');
    await until(() => fixture.callsOf(page, 'plugin:updater|check')).toHaveLength(2);
    await until(() => fixture.callsOf(page, 'plugin:process|restart')).toHaveLength(0);
    await page.context().close();
  });

  it('outside the desktop window reads "Unavailable" and a check stays up to date', async () => {
    const { page } = await openApp(session, { path: '/settings', bridge: false });
    await page.getByText('Current version: Unavailable').waitFor();
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await waitTitle(page, 'KELPA Dashboard is up to date');
    await until(() => page.getByRole('button', { name: 'Save Settings' }).isDisabled()).toBe(true);
    await page.context().close();
  });
});
