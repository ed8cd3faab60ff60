import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { portfolio, projectCard, settings } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';
import { globalCharts, localDate, PROJECTS, sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const answers = (overrides: Record<string, FixtureAnswer | FixtureAnswer[]> = {}): Record<string, FixtureAnswer | FixtureAnswer[]> => ({
  get_settings: { ok: settings({ globalSessionsDefaultRange: '30d' }) },
  get_portfolio: { ok: portfolio({ projects: PROJECTS.map((p) => projectCard({ id: p.id, name: p.name })) }) },
  list_global_sessions: { ok: { rows: sessionRows(12), total: 250, page: 1, pageSize: 100 } },
  get_global_chart_data: { ok: globalCharts() },
  ...overrides,
});

const search = (page: Page) => page.evaluate(() => window.location.search);
const lastArgs = async (page: Page, cmd: string) => {
  const calls = await fixture.callsOf(page, cmd);
  return calls[calls.length - 1]!.args as Record<string, any>;
};
const localMidnight = (key: string) => {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y!, m! - 1, d!).getTime();
};

async function choose(page: Page, trigger: string, option: string) {
  await page.getByRole('combobox', { name: trigger }).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

describe('session browser', () => {
  it('opens on the saved default range with an empty query and shows the table and charts', async () => {
    const { page, problems } = await openApp(session, { path: '/sessions', answers: answers() });
    await page.getByText('250 sessions').waitFor();
    await until(() => search(page)).toBe('');
    await until(() => page.getByRole('combobox', { name: 'Date range' }).innerText()).toBe('Last 30 days');

    const args = await lastArgs(page, 'list_global_sessions');
    expect(args).toEqual({
      filters: { startedAfter: localMidnight(localDate(29)), startedBefore: localMidnight(localDate(0)) + 86_400_000 - 1 },
      sort: 'startedAt',
      direction: 'desc',
      page: 1,
      pageSize: 100,
    });
    expect((await lastArgs(page, 'get_global_chart_data')).filters).toEqual(args.filters);

    const rows = page.locator('.sessions-table tbody tr');
    await until(() => rows.count()).toBe(12);
    await until(() => rows.nth(0).innerText()).toContain('atlas-dashboard');
    await until(() => rows.nth(4).locator('td').last().innerText()).toBe('Unmatched');
    await until(() => page.locator('.pagination-row').innerText()).toMatch(/Page 1 of 3/);
    await until(() => page.getByLabel('Project chart legend').innerText()).toMatch(/atlas-dashboard\s+beacon\s+Other/);
    await page.locator('.charts-grid .recharts-bar-rectangle').first().waitFor();
    // The chip row keeps its place without a chip, and offers nothing to clear.
    await until(() => page.locator('[aria-label="Active filters"]').innerText()).toBe('No filters besides the date range');
    await until(() => page.getByRole('button', { name: 'Clear all' }).count()).toBe(0);
    expect(problems).toEqual([]);

    await screenshot(page, 'sessions-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.locator('html[data-color-scheme="dark"]').waitFor();
    await screenshot(page, 'sessions-dark');
    await page.context().close();
  });

  it('keeps every filter in the URL, in order, and reads it back after a reload', async () => {
    const { page } = await openApp(session, { path: '/sessions', answers: answers() });
    await page.getByText('250 sessions').waitFor();

    // Each step waits until the address holds it, as a user sees a filter applied before the
    // next: a step taken before the last one is in place is built on the filters without it.
    await choose(page, 'Source', 'Codex');
    await page.waitForFunction(() => window.location.search.includes('source=codex'));
    await choose(page, 'Project', 'beacon');
    await page.waitForFunction(() => window.location.search.includes('project=beacon'));
    await choose(page, 'Date range', 'Custom');
    await page.waitForFunction(() => window.location.search.includes('range=custom'));
    await page.getByLabel('From').fill('2026-11-02');
    await page.waitForFunction(() => window.location.search.includes('from=2026-11-02'));
    await page.getByLabel('Minimum tokens').fill('1000');
    await page.waitForFunction(() => window.location.search.includes('tmin=1000'));
    await page.getByRole('button', { name: 'Messages' }).click();
    await page.waitForFunction(() => window.location.search.includes('sort=messageCount'));
    await page.getByRole('button', { name: 'Next page' }).click();

    // "Custom" started from the range shown, so its end is still today.
    const today = localDate(0);
    const expected = `?range=custom&source=codex&project=beacon-11223344&from=2026-11-02&to=${today}&tmin=1000&sort=messageCount&page=2`;
    await page.waitForFunction((want) => window.location.search === want, expected);
    const chips = () => page.locator('.filter-chip').allInnerTexts();
    await until(() => chips()).toEqual(['Source: Codex', 'Project: beacon', 'Tokens: >= 1000']);

    await page.reload();
    await page.getByText('250 sessions').waitFor();
    await until(() => search(page)).toBe(expected);
    await until(() => chips()).toEqual(['Source: Codex', 'Project: beacon', 'Tokens: >= 1000']);
    await until(() => page.getByLabel('From').inputValue()).toBe('2026-11-02');
    await until(() => page.getByLabel('Minimum tokens').inputValue()).toBe('1000');
    await until(() => page.getByRole('columnheader', { name: 'Messages' }).getAttribute('aria-sort')).toBe('descending');
    await until(() => lastArgs(page, 'list_global_sessions')).toEqual({
      filters: {
        source: 'codex',
        projectId: 'beacon-11223344',
        startedAfter: localMidnight('2026-11-02'),
        startedBefore: localMidnight(today) + 86_400_000 - 1,
        tokensMin: 1000,
      },
      sort: 'messageCount',
      direction: 'desc',
      page: 2,
      pageSize: 100,
    });

    // Going back restores the previous filters; "Clear all" returns to the saved default.
    await page.goBack();
    await page.waitForFunction(() => !window.location.search.includes('page=2'));
    await until(() => search(page)).toBe(`?range=custom&source=codex&project=beacon-11223344&from=2026-11-02&to=${today}&tmin=1000&sort=messageCount`);
    await page.getByRole('button', { name: 'Clear all' }).click();
    await page.waitForFunction(() => window.location.search === '');
    await until(() => page.getByRole('combobox', { name: 'Date range' }).innerText()).toBe('Last 30 days');
    await until(() => page.locator('.filter-chip').count()).toBe(0);
    await page.context().close();
  });

  it('sends a token bound only as a whole number', async () => {
    const { page } = await openApp(session, { path: '/sessions?range=all&tmax=2.5&tmin=1e3', answers: answers() });
    await page.getByText('250 sessions').waitFor();
    expect((await lastArgs(page, 'list_global_sessions')).filters).toEqual({ tokensMin: 1000 });
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Tokens: >= 1000']);
    await page.getByLabel('Minimum tokens').fill('12.75');
    // Not a whole number: the field says so, and the bound leaves the URL and the filters.
    await page.getByText('Not applied: enter a whole number of 0 or more').waitFor();
    await page.waitForFunction(() => !window.location.search.includes('tmin='));
    await page.waitForFunction(
      () => {
        const calls = window.__KELPA_FIXTURE__!.callsOf('list_global_sessions');
        return JSON.stringify((calls[calls.length - 1]!.args as any).filters) === '{}';
      },
    );
    await until(() => page.locator('.sessions-table [role="alert"]').count()).toBe(0);
    await page.context().close();
  });

  it('remembers a newly chosen preset as the default range, and only a preset', async () => {
    const { page } = await openApp(session, { path: '/sessions', answers: answers() });
    await page.getByText('250 sessions').waitFor();
    await choose(page, 'Date range', 'Today');
    await choose(page, 'Date range', 'Last 30 days');
    await choose(page, 'Date range', 'Last 90 days');
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('save_settings').length > 0);
    const saves = await fixture.callsOf(page, 'save_settings');
    expect(saves).toHaveLength(1);
    expect(saves[0]!.args).toEqual({ input: settings({ globalSessionsDefaultRange: '90d' }) });
    await until(() => search(page)).toBe(`?range=90d&from=${localDate(89)}&to=${localDate(0)}`);
    await page.context().close();
  });

  it('remembers a range chosen while a hide is still being saved without undoing the hide', async () => {
    const stored = settings({ globalSessionsDefaultRange: '30d' });
    const afterHide = { ...stored, hiddenProjectIds: [PROJECTS[0]!.id] };
    const afterRange = { ...afterHide, globalSessionsDefaultRange: '90d' };
    const { page, problems } = await openApp(session, {
      path: '/',
      answers: answers({
        get_settings: { ok: stored },
        save_settings: [{ steps: [{ hold: 'hide-save' }, { ok: afterHide }] }, { ok: afterRange }],
      }),
    });
    const hide = page.getByRole('button', { name: 'Hide Project' }).first();
    await hide.click();
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('save_settings').length === 1);
    await page.getByRole('link', { name: 'Sessions' }).click();
    await choose(page, 'Date range', 'Last 90 days');
    // The hidden project is stored only when the hide's save ends.
    await fixture.setAnswer(page, 'get_settings', { ok: afterHide });
    await fixture.release(page, 'hide-save');
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('save_settings').length === 2);
    const inputs = (await fixture.callsOf(page, 'save_settings')).map((call) => (call.args as { input: unknown }).input);
    expect(inputs).toEqual([afterHide, afterRange]);
    expect(problems).toEqual([]);
    await page.context().close();
  });

  it('turns unmatched-only on, clearing and disabling the project choice', async () => {
    const { page } = await openApp(session, { path: '/sessions?project=ghost-00000000', answers: answers() });
    await page.getByText('250 sessions').waitFor();
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Project: ghost-00000000']);
    await page.getByRole('checkbox').click();
    await page.waitForFunction(() => window.location.search.includes('unmatched=true'));
    await until(() => search(page)).toBe(`?range=30d&from=${localDate(29)}&to=${localDate(0)}&unmatched=true`);
    await until(() => page.getByRole('combobox', { name: 'Project' }).isDisabled()).toBe(true);
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Unmatched only']);
    await page.context().close();
  });

  it('shows both alerts and a count of 0 when the commands fail', async () => {
    const failure = { err: { kind: 'store', message: 'locked' } };
    const { page } = await openApp(session, {
      path: '/sessions',
      answers: answers({ list_global_sessions: failure, get_global_chart_data: failure }),
    });
    await until(() => page.getByText('Preparing filters').count()).toBeLessThanOrEqual(1);
    // The cache retries three times (about 7 s) before the page sees the failure.
    await page.getByText('Sessions could not be loaded').waitFor({ timeout: 30_000 });
    await page.getByText('Charts could not be loaded').waitFor({ timeout: 30_000 });
    await until(() => page.getByText('0 sessions').count()).toBe(1);
    await page.context().close();
  });

  it('waits for the saved settings before querying, showing the loading page', async () => {
    const { page } = await openApp(session, {
      path: '/sessions',
      answers: answers({ get_settings: { steps: [{ hold: 'settings' }, { ok: settings() }] } }),
    });
    await page.getByText('Preparing filters').waitFor();
    await until(() => page.getByLabel('Loading sessions table').innerText()).toBe('Session table loading');
    await until(() => fixture.callsOf(page, 'list_global_sessions')).toEqual([]);
    await until(() => fixture.callsOf(page, 'get_global_chart_data')).toEqual([]);
    await fixture.release(page, 'settings');
    await page.getByText('250 sessions').waitFor();
    await until(() => page.getByRole('combobox', { name: 'Date range' }).innerText()).toBe('Last 7 days');
    await page.context().close();
  });

  it('draws one bar for sessions after midnight and names hour 0 in its hover box', async () => {
    const charts = {
      ...globalCharts(),
      timeOfDayHistogram: Array.from({ length: 24 }, (_, hour) => ({ hour, count: hour === 0 ? 3 : 0 })),
    };
    const { page } = await openApp(session, { path: '/sessions', answers: answers({ get_global_chart_data: { ok: charts } }) });
    const card = page.getByRole('region', { name: 'Time of day chart' });
    const bar = card.locator('.recharts-bar-rectangle path');
    await bar.first().waitFor();
    await until(() => bar.count()).toBe(1);
    await until(() =>
      card.locator('.recharts-xAxis-tick-labels text').evaluateAll((texts) => texts.map((t) => t.textContent)),
    ).toEqual(['0:00', '4:00', '8:00', '12:00', '16:00', '20:00']);
    await bar.first().hover();
    const tooltip = card.locator('.chart-tooltip');
    await tooltip.waitFor();
    await until(() => tooltip.locator('.chart-tooltip-label').innerText()).toBe('0');
    await until(() => tooltip.locator('.chart-tooltip-row').innerText()).toMatch(/Sessions\s+3/);
    await page.context().close();
  });

  it('stacks the filter bar on a narrow window', async () => {
    const { page } = await openApp(session, { path: '/sessions?source=claude&tmin=500', answers: answers(), width: 640 });
    await page.getByText('250 sessions').waitFor();
    const widths = await page.locator('.filter-control').evaluateAll((els) => els.map((el) => el.getBoundingClientRect().width));
    const bar = await page.locator('.filter-bar').evaluate((el) => el.clientWidth - 32);
    expect(widths.every((w) => Math.abs(w - bar) < 2)).toBe(true);
    await screenshot(page, 'sessions-light-640');
    await page.context().close();
  });
});
