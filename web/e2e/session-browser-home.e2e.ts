// The session browser on a large home: a project among thousands found by typing, a table that
// fits a narrow window and keeps its columns, paging that names the rows shown, and number
// bounds that say what is wrong with them without moving anything.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { emptyGlobalCharts, portfolio, projectCard, settings } from '@/testing/data';
import type { GlobalSessionRowDto } from '@/lib/types';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';
import { cutTexts } from './support/layout-probes';
import { globalCharts, sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

// Stored in the order the cache happens to return them: the scan's, not the user's.
const COUNT = 3000;
const shuffled = Array.from({ length: COUNT }, (_, i) => (i * 1_993 + 1_994) % COUNT);
const HOME_PROJECTS = [
  ...shuffled.map((n) => ({ id: `project-${n}-${(n * 2_654_435_761 >>> 0).toString(16).padStart(8, '0')}`, name: `project ${n}` })),
  { id: 'zephyr-0c0c0c0c', name: 'Zephyr' },
  { id: 'atlas-0a1b2c3d', name: 'atlas-dashboard' },
  { id: 'beacon-11223344', name: 'Beacon' },
];
const idOf = (name: string) => HOME_PROJECTS.find((p) => p.name === name)!.id;

/** Rows whose project names and counts are as wide as a real page gets. */
function wideRows(count: number, page: number): GlobalSessionRowDto[] {
  return sessionRows(count, page).map((row, i) => ({
    ...row,
    // Among the widest dates the format writes.
    startedAt: new Date(2026, 10, 28, 10 + (i % 2), 48).getTime(),
    projectId: `long-${i}`,
    projectName: i % 2 === 0 ? 'a-monorepo-with-a-really-quite-long-folder-name-indeed' : 'x',
    tokensIn: 98_765_432,
    tokensOut: 12_345_678,
    messageCount: 12_345,
    durationMs: 1_234 * 60_000,
  }));
}

const answers = (overrides: Record<string, FixtureAnswer | FixtureAnswer[]> = {}): Record<string, FixtureAnswer | FixtureAnswer[]> => ({
  get_settings: { ok: settings({ globalSessionsDefaultRange: '30d' }) },
  get_portfolio: { ok: portfolio({ projects: HOME_PROJECTS.map((p) => projectCard({ id: p.id, name: p.name })) }) },
  list_global_sessions: { ok: { rows: sessionRows(12), total: 250, page: 1, pageSize: 100 } },
  get_global_chart_data: { ok: globalCharts() },
  ...overrides,
});

const search = (page: Page) => page.evaluate(() => window.location.search);
const rect = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
  });
const headerWidths = (page: Page) =>
  page.locator('.sessions-table thead th').evaluateAll((cells) => cells.map((c) => Math.round(c.getBoundingClientRect().width)));
const lastFilters = async (page: Page) => {
  const calls = await fixture.callsOf(page, 'list_global_sessions');
  return (calls[calls.length - 1]!.args as { filters: Record<string, unknown> }).filters;
};

describe('the session browser on a home of 3,000 projects', () => {
  it('lists the projects by name and finds one by typing part of it', async () => {
    const { page, problems } = await openApp(session, { path: '/sessions', answers: answers() });
    await page.getByText('250 sessions').waitFor();
    await page.getByRole('combobox', { name: 'Project' }).click();
    const options = page.getByRole('option');
    await until(() => options.nth(3).innerText()).toBe('project 0');
    // Case aside, and numbers in names counted as numbers: "project 2" before "project 10".
    expect((await options.allInnerTexts()).slice(0, 8)).toEqual([
      'All',
      'atlas-dashboard',
      'Beacon',
      'project 0',
      'project 1',
      'project 2',
      'project 3',
      'project 4',
    ]);
    // A list of thousands is drawn a part at a time and says how to reach the rest.
    await until(() => options.count()).toBeLessThan(300);
    await page.getByText(/Type to find one of 3,003 projects/).waitFor();

    await page.keyboard.type('1994');
    await until(() => options.allInnerTexts()).toEqual(['project 1994']);
    await page.keyboard.press('Enter');
    await page.waitForFunction((id) => window.location.search.includes(`project=${id}`), idOf('project 1994'));
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Project: project 1994']);
    await until(() => page.getByRole('combobox', { name: 'Project' }).innerText()).toBe('project 1994');
    await until(() => lastFilters(page)).toMatchObject({ projectId: idOf('project 1994') });

    // Case does not matter; a name that matches nothing says so; Escape leaves the choice alone.
    await page.getByRole('combobox', { name: 'Project' }).click();
    await page.keyboard.type('ZEP');
    await until(() => options.allInnerTexts()).toEqual(['Zephyr']);
    await page.keyboard.type('q');
    await page.getByText('No project matches "ZEPq"').waitFor();
    await page.keyboard.press('Escape');
    await until(() => page.getByRole('listbox').count()).toBe(0);
    await until(() => search(page)).toContain(`project=${idOf('project 1994')}`);

    // The arrow keys move through the list from "All"; choosing "All" removes the filter.
    await page.getByRole('combobox', { name: 'Project' }).click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction((id) => window.location.search.includes(`project=${id}`), idOf('Beacon'));
    await page.getByRole('combobox', { name: 'Project' }).click();
    await page.getByRole('option', { name: 'All', exact: true }).click();
    await page.waitForFunction(() => !window.location.search.includes('project='));
    await until(() => page.locator('.filter-chip').count()).toBe(0);
    expect(problems).toEqual([]);
    await page.context().close();
  });

  it('fits every column into an 800 px window and keeps their widths between pages and sorts', async () => {
    const { page } = await openApp(session, {
      path: '/sessions',
      width: 800,
      answers: answers({
        list_global_sessions: [
          { ok: { rows: sessionRows(40), total: 250, page: 1, pageSize: 100 } },
          { ok: { rows: wideRows(40, 2), total: 250, page: 2, pageSize: 100 } },
          { ok: { rows: sessionRows(40, 3).map((r) => ({ ...r, projectName: 'b', projectId: 'b' })), total: 250, page: 1, pageSize: 100 } },
        ],
      }),
    });
    await page.getByText('250 sessions').waitFor();
    await page.locator('.sessions-table tbody tr').nth(39).waitFor();
    const wrapper = page.locator('.sessions-table-wrapper');
    const overflow = () => wrapper.evaluate((el) => el.scrollWidth - el.clientWidth);
    await until(overflow).toBe(0);
    const project = await rect(page, '.sessions-table thead th:last-child');
    const card = await rect(page, '.sessions-table-wrapper');
    expect(project.right).toBeLessThanOrEqual(card.right + 0.5);
    expect(project.width).toBeGreaterThan(80);
    // Only a project's name gives way; dates, counts and headings read whole.
    const FIXED_CELLS = '.sessions-table td:not(:last-child), .sessions-table th';
    expect(await cutTexts(page, FIXED_CELLS)).toEqual([]);
    await screenshot(page, 'session-browser-800-light');

    const first = await headerWidths(page);
    await page.getByRole('button', { name: 'Next page' }).click();
    await until(() => page.locator('.sessions-table tbody tr').first().innerText()).toContain('98,765,432');
    await until(() => headerWidths(page)).toEqual(first);
    await until(overflow).toBe(0);
    expect(await cutTexts(page, FIXED_CELLS)).toEqual([]);
    // A cell too narrow for its text shows the start of it and the whole text on hover.
    const long = page.locator('.sessions-table tbody tr').first().locator('td').last();
    await until(() => long.locator('a').getAttribute('title')).toBe('a-monorepo-with-a-really-quite-long-folder-name-indeed');
    await page.getByRole('button', { name: 'Tokens In' }).click();
    await until(() => page.locator('.sessions-table tbody tr').first().locator('td').last().innerText()).toBe('b');
    await until(() => headerWidths(page)).toEqual(first);

    await page.emulateMedia({ colorScheme: 'dark' });
    await page.locator('html[data-color-scheme="dark"]').waitFor();
    await screenshot(page, 'session-browser-800-dark');
    await page.context().close();
  });

  it('names the rows a page shows and gives a session under a minute its seconds', async () => {
    const rows = sessionRows(50, 3).map((row, i) => (i === 0 ? { ...row, durationMs: 42_000 } : i === 1 ? { ...row, durationMs: 0 } : row));
    const { page } = await openApp(session, {
      path: '/sessions?page=3',
      answers: answers({ list_global_sessions: { ok: { rows, total: 250, page: 3, pageSize: 100 } } }),
    });
    await page.getByText('250 sessions').waitFor();
    const paging = page.locator('.pagination-row');
    await until(() => paging.innerText()).toMatch(/201-250 of 250\s+·\s+Page 3 of 3/);
    const durations = () => page.locator('.sessions-table tbody tr td:nth-child(3)').allInnerTexts();
    await until(async () => (await durations()).slice(0, 2)).toEqual(['42s', '0s']);
    await page.context().close();

    // Past the last page: no rows shown, and the text says so rather than inventing a range.
    const beyond = await openApp(session, {
      path: '/sessions?page=9',
      answers: answers({ list_global_sessions: { ok: { rows: [], total: 250, page: 9, pageSize: 100 } } }),
    });
    await beyond.page.getByText('250 sessions').waitFor();
    await until(() => beyond.page.locator('.pagination-row').innerText()).toMatch(/None of 250\s+·\s+Page 9 of 3/);
    await beyond.page.context().close();
  });

  it('refuses a minimum above its maximum, beside the field, and never sends it', async () => {
    const { page } = await openApp(session, { path: '/sessions?tmax=500', answers: answers() });
    await page.getByText('250 sessions').waitFor();
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Tokens: <= 500']);
    await page.getByLabel('Minimum tokens').fill('1000000');
    await page.getByText('Not applied: above the maximum').waitFor();
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Tokens: <= 500']);
    expect(await search(page)).not.toContain('tmin=');
    expect(await lastFilters(page)).not.toHaveProperty('tokensMin');
    await page.getByLabel('Minimum tokens').fill('400');
    await page.waitForFunction(() => window.location.search.includes('tmin=400'));
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Tokens: 400-500']);
    await until(() => page.getByText('Not applied: above the maximum').count()).toBe(0);
    await page.context().close();

    // A pair the other way round in the address keeps the maximum only.
    const linked = await openApp(session, { path: '/sessions?dmin=90&dmax=30&tmin=1000000&tmax=500', answers: answers() });
    await linked.page.getByText('250 sessions').waitFor();
    await until(() => linked.page.locator('.filter-chip').allInnerTexts()).toEqual(['Duration: <= 30m', 'Tokens: <= 500']);
    expect(await lastFilters(linked.page)).toMatchObject({ durationMaxMs: 1_800_000, tokensMax: 500 });
    expect(await lastFilters(linked.page)).not.toHaveProperty('tokensMin');
    await linked.page.context().close();
  });

  it('empties a refused bound on "Clear all" and says when no session matches the filters', async () => {
    const { page } = await openApp(session, {
      path: '/sessions?source=codex',
      answers: answers({
        list_global_sessions: { ok: { rows: [], total: 0, page: 1, pageSize: 100 } },
        get_global_chart_data: { ok: emptyGlobalCharts() },
      }),
    });
    await page.getByText('0 sessions').waitFor();
    await page.getByRole('status', { name: 'No matching sessions' }).waitFor();
    await until(() => page.getByRole('status', { name: 'No matching sessions' }).innerText()).toContain(
      'No sessions match the current filters.',
    );
    await until(() => page.getByText('No data for this period.').count()).toBe(0);

    await page.getByLabel('Minimum duration').fill('-5');
    await page.getByText('Not applied: enter a number of 0 or more').waitFor();
    await page.getByRole('button', { name: 'Clear all' }).click();
    await page.waitForFunction(() => window.location.search === '');
    await until(() => page.getByLabel('Minimum duration').inputValue()).toBe('');
    await until(() => page.getByText('Not applied: enter a number of 0 or more').count()).toBe(0);
    // Only the date range is left: an empty period is just that.
    await until(() => page.getByRole('status', { name: 'No matching sessions' }).count()).toBe(0);
    await page.getByText('No data for this period.').first().waitFor();
    await page.context().close();
  });

  it.each([800, 1280])('keeps the unit clear of the spin buttons and the bar still under an error at %i px', async (width) => {
    const { page } = await openApp(session, { path: '/sessions', width, answers: answers() });
    await page.getByText('250 sessions').waitFor();
    // Measured once the page has drawn everything above the table: the charts come in later.
    await page.locator('.sessions-table tbody tr').nth(11).waitFor();
    await until(() => page.locator('.charts-grid .recharts-bar-rectangle').count()).toBeGreaterThan(0);
    await until(() => page.locator('.charts-grid .chart-skeleton').count()).toBe(0);
    const input = await rect(page, 'input[aria-label="Minimum duration"], label:has-text("Minimum duration") input');
    const unit = await rect(page, '.field-unit');
    // The spin buttons sit at the field's right edge: the unit stands outside the field.
    expect(unit.left).toBeGreaterThanOrEqual(input.right - 0.5);
    expect(unit.top).toBeGreaterThanOrEqual(input.top - 0.5);
    expect(unit.bottom).toBeLessThanOrEqual(input.bottom + 0.5);

    const controls = () =>
      page.locator('.filter-bar .filter-control, .filter-bar .unmatched-toggle').evaluateAll((els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
        }),
      );
    const before = { bar: await rect(page, '.filter-bar'), controls: await controls(), table: await rect(page, '.sessions-table') };
    await page.getByLabel('Maximum duration').fill('-5');
    const refusal = page.getByText('Not applied: enter a number of 0 or more');
    await refusal.waitFor();
    expect(await controls()).toEqual(before.controls);
    expect(await rect(page, '.filter-bar')).toEqual(before.bar);
    expect(await rect(page, '.sessions-table')).toEqual(before.table);
    // The reason is inside the bar and covers no other control.
    const said = await refusal.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    });
    expect(said.bottom).toBeLessThanOrEqual(before.bar.bottom);
    for (const [left, top, w, h] of before.controls as number[][]) {
      const overlaps = said.left < left! + w! && said.right > left! && said.top < top! + h! && said.bottom > top!;
      const own = await page.getByLabel('Maximum duration').evaluate((el) => el.closest('.filter-control')!.getBoundingClientRect().left);
      if (Math.round(own) !== left) expect(overlaps).toBe(false);
    }
    await screenshot(page, `session-browser-refusal-${width}-light`);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.locator('html[data-color-scheme="dark"]').waitFor();
    await screenshot(page, `session-browser-refusal-${width}-dark`);
    await page.context().close();
  });
});
