// The daily charts as pictures: a true time axis over the chosen range, lines that do not bridge
// days without sessions, and legends that match their series.

import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { portfolio, projectCard, settings } from '@/testing/data';
import type { GlobalChartDataDto, ProjectChartDataDto } from '@/lib/types';
import { launch, openApp, screenshot, type E2eSession } from './support/browser';
import { eventually, until } from './support/expect';
import { localDate, PROJECTS, sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const chart = (page: Page, title: string) => page.getByRole('region', { name: `${title} chart` });

/** The centre of every drawn bar, left to right; stacked bars of one day count once. */
const barCentres = (card: Locator) =>
  card.locator('.recharts-bar-rectangle path').evaluateAll((paths) => {
    const xs = paths.map((p) => {
      const box = p.getBoundingClientRect();
      return Math.round(box.x + box.width / 2);
    });
    return [...new Set(xs)].sort((a, b) => a - b);
  });

const tickTexts = (card: Locator) =>
  card.locator('.recharts-xAxis-tick-labels text').evaluateAll((texts) => texts.map((t) => t.textContent ?? ''));

/** Gaps between neighbouring bars in days, given how many days the first and last are apart. */
const daysApart = (xs: number[], span: number) =>
  xs.slice(1).map((x, i) => Math.round(((x - xs[i]!) * span) / (xs.at(-1)! - xs[0]!)));

async function shots(page: Page, name: string) {
  await screenshot(page, `${name}-light`);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.locator('html.dark').waitFor();
  await screenshot(page, `${name}-dark`);
  await page.emulateMedia({ colorScheme: 'light' });
}

// Busy days 27, 26, 17 and 7 days ago: the last of them a week before today, so a range that
// ended on the latest session's day would miss this week's Monday.
const SPARSE_DAYS = [27, 26, 17, 7].map(localDate);

/** The Mondays among the `count` days ending today, as the axis writes them. */
function mondaysOfLast(count: number): string[] {
  const format = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' });
  const out: string[] = [];
  for (let ago = count - 1; ago >= 0; ago--) {
    const d = new Date();
    d.setDate(d.getDate() - ago);
    if (d.getDay() === 1) out.push(format.format(d));
  }
  return out;
}

const sparseProject = (): ProjectChartDataDto => ({
  sessionsPerDay: SPARSE_DAYS.map((date, i) => ({ date, count: 1 + i })),
  tokensPerDay: SPARSE_DAYS.map((date, i) => ({ date, tokens: 10_000 * (1 + i) })),
  averageDurationPerDay: SPARSE_DAYS.map((date, i) => ({ date, averageDurationMs: (20 + 10 * i) * 60_000 })),
  milestoneVelocity: [
    { week: '2026-W40', completedPlans: 2 },
    { week: '2026-W44', completedPlans: 3 },
  ],
});

describe('project charts', () => {
  it('draw every day of the range, ticks on Mondays, and a straight line with gaps', async () => {
    const { page } = await openApp(session, {
      path: '/project/atlas',
      answers: { get_project_chart_data: { ok: sparseProject() } },
      width: 1280,
      height: 900,
    });
    await page.getByRole('tab', { name: 'Charts' }).click();
    for (const title of ['Sessions per day', 'Tokens per day']) {
      const card = chart(page, title);
      await card.locator('.recharts-bar-rectangle path').first().waitFor();
      // Gaps in days, measured against the 20 days from the first bar to the last: at this
      // width a day is some 16 pixels, too few to measure the others by the first gap alone.
      await eventually(() => barCentres(card), (xs) => expect(daysApart(xs, 20)).toEqual([1, 9, 10]));
      // The 30 days ending today, Monday ticks.
      await until(() => tickTexts(card)).toEqual(mondaysOfLast(30));
    }

    const line = chart(page, 'Average duration').locator('.recharts-line-curve');
    await line.waitFor();
    const d = (await line.getAttribute('d')) ?? '';
    // Straight segments only, and the line stops at every day without sessions: three runs.
    expect(d).not.toMatch(/[CQS]/);
    expect(d.match(/M/g)).toHaveLength(3);

    // Weeks without completed plans keep their place too: W40 and W44 are four of five slots apart.
    const velocity = chart(page, 'Milestone velocity');
    await velocity.locator('.recharts-bar-rectangle path').first().waitFor();
    const width = await velocity.locator('.recharts-cartesian-grid').evaluate((el) => el.getBoundingClientRect().width);
    await eventually(() => barCentres(velocity), (xs) => expect(Math.round((10 * (xs[1]! - xs[0]!)) / width)).toBe(8));
    await shots(page, 'charts-project-sparse');
    await page.context().close();
  });
});

const sparseGlobal = (): GlobalChartDataDto => {
  const days = [20, 19, 10, 0].map(localDate);
  return {
    sessionsPerDayBySource: days.map((date, i) => ({ date, claude: 1 + i, codex: i })),
    tokensPerDayByProject: days.flatMap((date, i) => [
      { date, projectId: PROJECTS[0]!.id, projectName: PROJECTS[0]!.name, tokens: 30_000 + i * 1000 },
      { date, projectId: null, projectName: 'Other', tokens: 5_000 },
    ]),
    timeOfDayHistogram: Array.from({ length: 24 }, (_, hour) => ({ hour, count: hour === 9 || hour === 14 ? 4 : 0 })),
    dayOfWeekDistribution: Array.from({ length: 7 }, (_, day) => ({ day, count: day === 2 ? 3 : 1 })),
  };
};

const browserAnswers = () => ({
  get_settings: { ok: settings({ globalSessionsDefaultRange: '30d' as const }) },
  get_portfolio: { ok: portfolio({ projects: PROJECTS.map((p) => projectCard({ id: p.id, name: p.name })) }) },
  list_global_sessions: { ok: { rows: sessionRows(6), total: 6, page: 1, pageSize: 100 } },
  get_global_chart_data: { ok: sparseGlobal() },
});

describe('session browser charts', () => {
  it('draw the whole date range of the filters, days without sessions at zero', async () => {
    const { page } = await openApp(session, { path: '/sessions', answers: browserAnswers(), height: 1100 });
    for (const title of ['Sessions by source', 'Tokens by project']) {
      const card = chart(page, title);
      await card.locator('.recharts-bar-rectangle path').first().waitFor();
      // Gaps in days, measured against the 20 days from the first bar to the last: at this
      // width a day is some 16 pixels, too few to measure the others by the first gap alone.
      await eventually(() => barCentres(card), (xs) => expect(daysApart(xs, 20)).toEqual([1, 9, 10]));
      // Today's bar ends the axis: the range runs to today, not to the last busy day.
      const plotRight = await card.locator('.recharts-cartesian-grid').evaluate((el) => el.getBoundingClientRect().right);
      const xs = await barCentres(card);
      const slot = xs[1]! - xs[0]!;
      expect(plotRight - xs.at(-1)!).toBeLessThan(slot);
      // The first day of the range sits 9 days before the first busy day.
      const plotLeft = await card.locator('.recharts-cartesian-grid').evaluate((el) => el.getBoundingClientRect().left);
      expect(Math.floor((xs[0]! - plotLeft) / slot)).toBe(9);
    }
    await shots(page, 'charts-sessions-sparse');
    await page.context().close();
  });
});

describe('legends', () => {
  /** Each chip's text and its swatch's colour as #rrggbb. */
  const chips = (legend: Locator) =>
    legend.locator('.chart-legend-chip').evaluateAll((els) =>
      els.map((el) => {
        const swatch = el.querySelector('.chart-legend-swatch');
        const rgb = swatch ? getComputedStyle(swatch).backgroundColor.match(/\d+/g)!.slice(0, 3).map(Number) : [];
        return [el.textContent?.trim(), rgb.map((n) => n.toString(16).padStart(2, '0')).join('')];
      }),
    );

  it('give every series its swatch, once, and leave out legends that repeat the axis', async () => {
    const { page } = await openApp(session, { path: '/sessions', answers: browserAnswers(), height: 1100 });
    const source = chart(page, 'Sessions by source');
    await source.locator('.recharts-bar-rectangle path').first().waitFor();
    await until(() => chips(source.getByLabel('Source chart legend'))).toEqual([
      ['Claude', '2563eb'],
      ['Codex', '7c3aed'],
    ]);
    // One legend per chart, not the library's beside the chips.
    await until(() => source.locator('.recharts-legend-wrapper').count()).toBe(0);
    await until(() => chips(chart(page, 'Tokens by project').getByLabel('Project chart legend'))).toEqual([
      [PROJECTS[0]!.name, '2563eb'],
      ['Other', '9ca3af'],
    ]);
    for (const [title, label] of [
      ['Time of day', 'Hour buckets'],
      ['Day of week', 'Weekday buckets'],
    ]) {
      const card = chart(page, title!);
      await card.locator('.recharts-bar-rectangle path').first().waitFor();
      await until(() => card.getByLabel(label!).count()).toBe(0);
    }
    await shots(page, 'charts-legends');
    await page.context().close();
  });
});
