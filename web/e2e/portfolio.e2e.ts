import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, test } from 'vitest';
import { hiddenProject, heatmapDay, indexSummary, portfolio, projectCard, scanSummary, settings, sparkline, unmatchedSessions } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const nowS = Math.floor(Date.now() / 1000);

function localDate(daysAgo: number): string {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const projects = [
  projectCard({
    id: 'atlas-0a1b2c3d',
    name: 'atlas-dashboard',
    rootPath: '/home/dev/Documents/atlas-dashboard',
    milestoneProgressPct: 72.5,
    currentMilestoneName: 'v2.0 Live sync',
    currentPhaseNumber: '4',
    currentPhaseName: 'Watcher',
    sessionSparkline7d: sparkline([2, 0, 3, 5, 1, 0, 4]),
    sessionsLast7d: 15,
    lastScannedAt: nowS - 30,
  }),
  projectCard({
    id: 'beacon-11223344',
    name: 'beacon',
    rootPath: '/home/dev/Documents/beacon',
    milestoneProgressPct: 12.49,
    currentMilestoneName: 'v0.3 Parser hardening',
    currentPhaseNumber: '1',
    currentPhaseName: 'Front matter',
    parseError: 'ROADMAP.md: invalid front matter',
    sessionSparkline7d: sparkline([0, 0, 0, 0, 1, 0, 0]),
    sessionsLast7d: 1,
    lastScannedAt: nowS - 7200,
  }),
  projectCard({
    id: 'cobalt-55667788',
    name: 'cobalt-cli-with-a-rather-long-project-name',
    rootPath: '/home/dev/Documents/cobalt',
    milestoneProgressPct: 100,
    currentMilestoneName: null,
    currentPhaseNumber: null,
    currentPhaseName: null,
    sessionSparkline7d: sparkline([0, 0, 0, 0, 0, 0, 0]),
    sessionsLast7d: 0,
    lastScannedAt: nowS - 3 * 86400,
  }),
];

const fullPortfolio = portfolio({
  stats: { projectsTracked: 3, activeMilestones: 2, sessionsToday: 1234, tokensToday: 1234567 },
  projects,
  hiddenProjects: [hiddenProject()],
  unmatchedSessions: unmatchedSessions([
    { id: 'claude:aa', source: 'claude', sourcePath: '/home/dev/.claude/projects/-tmp-scratch/aa.jsonl', startedAt: null },
    { id: 'codex:bb', source: 'codex', sourcePath: '/home/dev/.codex/sessions/2026/12/16/rollout-bb.jsonl', startedAt: null },
  ]),
});

/** A day as the heatmap's tooltips name it. */
const dayTitle = (daysAgo: number) => {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  return d.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
};

const heatmapDays = Array.from({ length: 90 }, (_, i) =>
  heatmapDay({
    date: localDate(89 - i),
    sessionCount: [0, 1, 2, 5, 9, 16, 0, 3][i % 8]!,
    tokenTotal: 1000 * i,
    topProjectName: i % 3 === 0 ? null : 'atlas-dashboard',
  }),
);

const scanWithParseError = (hold: boolean): FixtureAnswer => ({
  steps: [
    { message: { event: 'started', data: { root_count: 2 } } },
    { message: { event: 'rootStarted', data: { root_path: '/home/dev/Documents' } } },
    { message: { event: 'projectFound', data: { project_id: 'atlas-0a1b2c3d', project_name: 'atlas-dashboard', root_path: '/a', projects_total: 1 } } },
    { message: { event: 'projectParsed', data: { project_id: 'atlas-0a1b2c3d', project_name: 'atlas-dashboard' } } },
    { message: { event: 'rootStarted', data: { root_path: '/home/dev/work' } } },
    { message: { event: 'projectFound', data: { project_id: 'beacon-11223344', project_name: 'beacon', root_path: '/b', projects_total: 2 } } },
    {
      message: {
        event: 'projectParseError',
        data: { project_id: 'beacon-11223344', project_name: 'beacon', file_path: '/home/dev/work/beacon/.planning', message: 'bad' },
      },
    },
    ...(hold ? [{ hold: 'scan' }] : []),
    { message: { event: 'finished', data: { discovered_count: 2, parsed_count: 1, error_count: 1 } } },
    { ok: scanSummary({ discoveredCount: 2, parsedCount: 1, errorCount: 1 }) },
  ],
});

const indexWithLiveFile: FixtureAnswer = {
  steps: [
    { message: { event: 'started', data: { root_count: 2 } } },
    { message: { event: 'sourceStarted', data: { source: 'claude', root_path: '/home/dev/.claude/projects' } } },
    { message: { event: 'fileIndexed', data: { source: 'claude', source_path: '/c/1.jsonl', sessions_persisted: 2, live_partial: false } } },
    { message: { event: 'fileIndexed', data: { source: 'claude', source_path: '/c/2.jsonl', sessions_persisted: 1, live_partial: true } } },
    { hold: 'index' },
    { message: { event: 'sourceStarted', data: { source: 'codex', root_path: '/home/dev/.codex/sessions' } } },
    { message: { event: 'fileIndexed', data: { source: 'codex', source_path: '/x/1.jsonl', sessions_persisted: 1, live_partial: false } } },
    { message: { event: 'fileIndexError', data: { source: 'codex', source_path: '/x/2.jsonl', message: 'denied' } } },
    { message: { event: 'app', data: { event: 'daily_activity_updated' } } },
    { message: { event: 'finished', data: { files_processed: 3, sessions_persisted: 4, unmatched_count: 1, error_count: 1 } } },
    { ok: indexSummary({ files_processed: 3, sessions_persisted: 4, unmatched_count: 1, error_count: 1 }) },
  ],
};

const baseAnswers = (): Record<string, FixtureAnswer | FixtureAnswer[]> => ({
  get_portfolio: { ok: fullPortfolio },
  get_portfolio_heatmap: { ok: heatmapDays },
  scan_projects: scanWithParseError(false),
  index_sessions: indexWithLiveFile,
});

const text = (page: Page, selector: string) => page.locator(selector).first().innerText();
const callCount = async (page: Page, cmd: string) => (await fixture.callsOf(page, cmd)).length;
const scanTitle = (page: Page) => text(page, '#scan-status-title');

async function waitForText(page: Page, selector: string, expected: string) {
  await page.waitForFunction(
    ([sel, want]) => [...document.querySelectorAll(sel!)].some((el) => (el as HTMLElement).innerText.trim() === want),
    [selector, expected] as const,
  );
}

describe('portfolio contents', () => {
  it('shows the statistics, cards, hidden projects and unmatched sessions', async () => {
    const { page, problems } = await openApp(session, { answers: baseAnswers() });
    await waitForText(page, '.app-header p', '3 visible projects');

    const stats = await page.locator('dl[aria-label="Portfolio stats"] .stat-cell').evaluateAll((cells) =>
      cells.map((c) => [c.querySelector('dt')!.textContent, c.querySelector('dd')!.textContent, c.querySelector('dd')!.getAttribute('title')]),
    );
    expect(stats).toEqual([
      ['Projects tracked', '3', '3'],
      ['Active milestones', '2', '2'],
      ['Sessions today', '1,234', '1,234'],
      ['Tokens today', '1.2M', '1,234,567'],
    ]);

    const cards = page.locator('section[aria-label="Projects"] article.project-card');
    await until(() => cards.count()).toBe(3);
    // The activity time stands once, in its cell; the meta row holds the phase.
    await until(() => cards.nth(0).locator('.project-card-meta').innerText()).toBe('Phase 4: Watcher');
    await until(() => cards.nth(0).locator('.project-module').last().innerText()).toContain('Just now');
    await until(() => cards.nth(1).locator('.parse-badge').innerText()).toBe('Parse error');
    await until(() => cards.nth(1).locator('.milestone-progress-row').innerText()).toContain('12%');
    await until(() => cards.nth(2).innerText()).toContain('Milestone not available');
    await until(() => cards.nth(2).innerText()).toContain('No sessions in 7d');
    await until(() => cards.nth(2).innerText()).toContain('3d ago');
    // Seven sparkline bars per card, each at least a 4 px stub.
    const barHeights = await cards.nth(2).locator('.session-sparkline path').evaluateAll((paths) =>
      paths.map((p) => (p as SVGGraphicsElement).getBBox().height),
    );
    expect(barHeights).toHaveLength(7);
    expect(Math.min(...barHeights)).toBeGreaterThanOrEqual(4);

    const rail = page.getByRole('complementary', { name: 'Portfolio side panel' });
    // Closed at first, its title counting the hidden projects.
    const hiddenToggle = rail.getByRole('button', { name: 'Hidden projects (1)' });
    await until(() => hiddenToggle.getAttribute('aria-expanded')).toBe('false');
    await hiddenToggle.click();
    await until(() => rail.innerText()).toContain('old-experiments');
    await rail.getByRole('button', { name: 'Unmatched sessions' }).click();
    await until(() => rail.getByRole('button', { name: 'Unmatched sessions' }).getAttribute('aria-expanded')).toBe('true');
    const unmatched = await rail.innerText();
    for (const part of ['3 unmatched sessions', 'Claude Code 2', 'Codex 1', 'rollout-bb.jsonl']) expect(unmatched).toContain(part);

    await page.locator('.heatmap-cell-5').first().waitFor();
    const heatmapCells = page.locator('.heatmap-container rect');
    await until(() => heatmapCells.count()).toBe(90);
    await until(() => heatmapCells.last().getAttribute('aria-label')).toBe(
      `${dayTitle(0)}: 1 session, ${(89_000).toLocaleString('en-US')} tokens, in atlas-dashboard`,
    );
    expect(problems).toEqual([]);
    await page.context().close();
  });

  test.each([
    ['light', '#2563eb', '#e5e7eb'],
    ['dark', '#93c5fd', '#263241'],
  ] as const)('heatmap colours in the %s scheme', async (colorScheme, level5, level0) => {
    const { page } = await openApp(session, { answers: baseAnswers(), colorScheme });
    await page.locator('.heatmap-cell-5').first().waitFor();
    const fills = await page.evaluate(() => {
      const hex = (el: Element) => {
        const [r, g, b] = getComputedStyle(el).fill.match(/\d+/g)!.map(Number);
        return '#' + [r, g, b].map((n) => n!.toString(16).padStart(2, '0')).join('');
      };
      return [hex(document.querySelector('.heatmap-cell-5')!), hex(document.querySelector('.heatmap-cell-0')!)];
    });
    expect(fills).toEqual([level5, level0]);
    await page.context().close();
  });

  it('spreads a busy home over every level, dates each tooltip and shows the scale', async () => {
    // Every day busier than the busiest level of a fixed scale.
    const busy = Array.from({ length: 90 }, (_, i) =>
      heatmapDay({ date: localDate(89 - i), sessionCount: 40 + i, tokenTotal: 1000 * (40 + i), topProjectName: 'atlas-dashboard' }),
    );
    const { page } = await openApp(session, { answers: { ...baseAnswers(), get_portfolio_heatmap: { ok: busy } } });
    const cells = page.locator('.heatmap-container rect');
    await until(() => cells.count()).toBe(90);
    const levels = await cells.evaluateAll((rects) => rects.map((r) => r.getAttribute('class')));
    expect(new Set(levels)).toEqual(new Set([1, 2, 3, 4, 5].map((n) => `heatmap-cell-${n}`)));
    expect([levels[0], levels.at(-1)]).toEqual(['heatmap-cell-1', 'heatmap-cell-5']);
    await until(() => cells.last().getAttribute('aria-label')).toBe(
      `${dayTitle(0)}: 129 sessions, 129,000 tokens, mostly atlas-dashboard`,
    );
    // Each colour with the sessions a day it stands for: the quintiles of 40 to 129.
    const scale = page.locator('.heatmap-scale');
    await until(() => scale.locator('.heatmap-scale-step').allInnerTexts()).toEqual(['0', '1–57', '58–75', '76–93', '94–111', '112+']);
    await until(() => scale.locator('rect').evaluateAll((rects) => rects.map((r) => r.getAttribute('class')))).toEqual(
      [0, 1, 2, 3, 4, 5].map((n) => `heatmap-cell-${n}`),
    );
    await screenshot(page, 'portfolio-heatmap-busy-light');
    await page.context().close();
  });

  it('falls back to the empty state when the portfolio cannot be read', async () => {
    const { page } = await openApp(session, { answers: { get_portfolio: { err: { kind: 'store', message: 'locked' } } } });
    // The cache retries three times (about 7 s) before the page sees the failure.
    await page.getByText('No projects found').waitFor({ timeout: 30_000 });
    await until(() => text(page, '.app-header p')).toBe('Loading projects');
    await until(() => page.locator('.stat-cell dd').allInnerTexts()).toEqual(['0', '0', '0', '0']);
    await page.context().close();
  });
});

describe('scan and index runs', () => {
  it('reports a scan with a parse error message by message and keeps the alert', async () => {
    const { page } = await openApp(session, { answers: { ...baseAnswers(), scan_projects: scanWithParseError(true) } });
    await waitForText(page, '.scan-progress p', 'Parsing beacon');
    await until(() => scanTitle(page)).toBe('Scanning projects');
    await until(() => page.getByRole('button', { name: 'Scan Projects' }).isDisabled()).toBe(true);
    await until(() => page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');
    await until(() => text(page, '.scan-progress-count')).toBe('2 of 2 projects');
    const alert = page.locator('.scan-status [role="alert"]');
    await until(() => alert.innerText()).toContain('beacon · /home/dev/work/beacon/.planning');

    const portfolioCalls = await callCount(page, 'get_portfolio');
    await fixture.release(page, 'scan');
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    await until(() => page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');
    await until(() => alert.innerText()).toContain('beacon');
    await until(() => page.getByRole('button', { name: 'Scan Projects' }).isDisabled()).toBe(false);
    await page.waitForFunction((n) => window.__KELPA_FIXTURE__!.callsOf('get_portfolio').length > n, portfolioCalls);
    await screenshot(page, 'portfolio-scan-errors-light');
    await page.context().close();
  });

  it('shows a failed scan without the parse-error alert', async () => {
    const { page } = await openApp(session, {
      answers: {
        ...baseAnswers(),
        scan_projects: {
          steps: [
            { message: { event: 'started', data: { root_count: 1 } } },
            { message: { event: 'projectParseError', data: { project_id: 'b', project_name: 'b', file_path: '/b', message: 'x' } } },
            { err: { kind: 'invalidScanRoot', message: 'too broad', path: '/home/dev', reason: 'too broad' } },
          ],
        },
      },
    });
    await waitForText(page, '#scan-status-title', 'Scan failed');
    // The native side's reason is shown, not a guess at one.
    await until(() => page.locator('.scan-status [role="alert"] p').allInnerTexts()).toEqual([
      'Scan could not start.',
      '/home/dev: too broad',
    ]);
    await until(() => page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('0');
    await page.context().close();
  });

  it('shows an index run with a live partial file and refreshes the portfolio and heatmap', async () => {
    const { page } = await openApp(session, { answers: baseAnswers() });
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    // Before any run the panel stands ready in the place the run will use.
    await until(() => page.locator('#session-index-status-title').innerText()).toBe('Ready to index sessions');

    await page.getByRole('button', { name: 'Index Sessions' }).click();
    await waitForText(page, '.scan-status p[aria-live]', 'Live session still writing');
    const panel = page.locator('section[aria-labelledby="session-index-status-title"]');
    await until(() => panel.locator('.label-text').innerText()).toBe('Claude Code');
    await until(() => panel.locator('h2').innerText()).toBe('Indexing sessions');
    await until(() => panel.getByRole('group', { name: 'Session indexing totals' }).innerText()).toMatch(
      /2 files\s+3 sessions\s+unmatched counted at the end/,
    );
    await until(() => page.getByRole('button', { name: 'Index Sessions' }).isDisabled()).toBe(true);
    await screenshot(page, 'portfolio-indexing-light');

    const before = [await callCount(page, 'get_portfolio'), await callCount(page, 'get_portfolio_heatmap')];
    await fixture.release(page, 'index');
    await waitForText(page, '#session-index-status-title', 'Sessions indexed');
    // The run read both folders: the label names both, not the last one read.
    await until(() => panel.locator('.label-text').innerText()).toBe('Claude Code and Codex');
    await until(() => panel.locator('p[aria-live]').innerText()).toBe('Some session files could not be indexed');
    await until(() => panel.getByRole('group', { name: 'Session indexing totals' }).innerText()).toMatch(/3 files\s+4 sessions\s+1 unmatched/);
    await until(() => panel.locator('.session-index-note').innerText()).toBe('Live session still writing');
    await page.waitForFunction(
      ([p, h]) =>
        window.__KELPA_FIXTURE__!.callsOf('get_portfolio').length > p! &&
        window.__KELPA_FIXTURE__!.callsOf('get_portfolio_heatmap').length > h!,
      before,
    );
    await page.context().close();
  });
});

describe('long runs', () => {
  const found = (name: string, total: number) => ({
    message: { event: 'projectFound', data: { project_id: name, project_name: name, root_path: `/w/${name}`, projects_total: total } },
  });
  const parsed = (name: string) => ({ message: { event: 'projectParsed', data: { project_id: name, project_name: name } } });
  const bar = (page: Page) => page.getByRole('progressbar');

  it('moves the scan bar and its count with every project the walk announced', async () => {
    const { page } = await openApp(session, {
      answers: {
        ...baseAnswers(),
        scan_projects: {
          steps: [
            { message: { event: 'started', data: { root_count: 1 } } },
            { message: { event: 'rootStarted', data: { root_path: '/w' } } },
            { hold: 'walk' },
            found('alpha', 3),
            parsed('alpha'),
            { hold: 'one' },
            found('beta', 3),
            parsed('beta'),
            { hold: 'two' },
            found('gamma', 3),
            parsed('gamma'),
            { message: { event: 'finished', data: { discovered_count: 3, parsed_count: 3, error_count: 0 } } },
            { ok: scanSummary({ discoveredCount: 3, parsedCount: 3, errorCount: 0 }) },
          ],
        },
      },
    });
    // While the walk runs nothing is counted yet: the bar says so instead of standing still.
    await waitForText(page, '.scan-progress p[aria-live]', 'Walking scan roots');
    await until(() => bar(page).getAttribute('aria-valuenow')).toBe(null);
    await until(() => bar(page).getAttribute('class')).toContain('indeterminate');
    await fixture.release(page, 'walk');
    await until(() => text(page, '.scan-progress-count')).toBe('1 of 3 projects');
    await until(() => bar(page).getAttribute('aria-valuenow')).toBe('33');
    await fixture.release(page, 'one');
    await until(() => text(page, '.scan-progress-count')).toBe('2 of 3 projects');
    await until(() => bar(page).getAttribute('aria-valuenow')).toBe('67');
    await fixture.release(page, 'two');
    await waitForText(page, '#scan-status-title', 'Scan complete');
    await until(() => text(page, '.scan-progress-count')).toBe('3 of 3 projects');
    await until(() => bar(page).getAttribute('aria-valuenow')).toBe('100');
    await page.context().close();
  });

  it('counts the index run file by file against the logs each source announced', async () => {
    const indexed = (n: number, source = 'claude') => ({
      message: { event: 'fileIndexed', data: { source, source_path: `/l/${source}-${n}.jsonl`, sessions_persisted: 1, live_partial: false } },
    });
    const { page } = await openApp(session, {
      answers: {
        ...baseAnswers(),
        index_sessions: {
          steps: [
            { message: { event: 'started', data: { root_count: 2 } } },
            { message: { event: 'sourceStarted', data: { source: 'claude', root_path: '/h/.claude/projects', file_count: 4 } } },
            indexed(1),
            indexed(2),
            { hold: 'claude' },
            indexed(3),
            { message: { event: 'fileIndexError', data: { source: 'claude', source_path: '/l/bad.jsonl', message: 'denied' } } },
            { message: { event: 'sourceStarted', data: { source: 'codex', root_path: '/h/.codex/sessions', file_count: 2 } } },
            indexed(1, 'codex'),
            { hold: 'codex' },
            indexed(2, 'codex'),
            { message: { event: 'app', data: { event: 'daily_activity_updated' } } },
            { message: { event: 'finished', data: { files_processed: 5, sessions_persisted: 5, unmatched_count: 1, error_count: 1 } } },
            { ok: indexSummary({ files_processed: 5, sessions_persisted: 5, unmatched_count: 1, error_count: 1 }) },
          ],
        },
      },
    });
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    await page.getByRole('button', { name: 'Index Sessions' }).click();
    const totals = page.getByRole('group', { name: 'Session indexing totals' });
    const fill = page.locator('section[aria-labelledby="session-index-status-title"] .scan-progress-fill');
    const width = () => fill.evaluate((el) => Math.round((100 * el.getBoundingClientRect().width) / el.parentElement!.getBoundingClientRect().width));
    await until(() => totals.innerText()).toMatch(/^2 of 4 files\s+2 sessions\s+unmatched counted at the end$/);
    await until(() => width()).toBe(50);
    await fixture.release(page, 'claude');
    await until(() => totals.innerText()).toMatch(/^5 of 6 files\s+4 sessions/);
    await fixture.release(page, 'codex');
    await waitForText(page, '#session-index-status-title', 'Sessions indexed');
    await until(() => totals.innerText()).toMatch(/^5 files\s+5 sessions\s+1 unmatched$/);
    await until(() => width()).toBe(100);
    await page.context().close();
  });

  test.each([1280, 1100, 800])('at %i px the index panel appears without moving the cards', async (width) => {
    const { page } = await openApp(session, {
      width,
      answers: {
        ...baseAnswers(),
        index_sessions: {
          steps: [
            { message: { event: 'started', data: { root_count: 2 } } },
            { message: { event: 'sourceStarted', data: { source: 'claude', root_path: '/h/.claude/projects', file_count: 3 } } },
            {
              message: {
                event: 'fileIndexed',
                data: { source: 'claude', source_path: '/l/live.jsonl', sessions_persisted: 1, live_partial: true },
              },
            },
            { hold: 'index' },
            { ok: indexSummary() },
          ],
        },
      },
    });
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    const firstCard = page.locator('article.project-card').first();
    const top = () => firstCard.evaluate((el) => Math.round(el.getBoundingClientRect().top + window.scrollY));
    const before = await top();
    await page.getByRole('button', { name: 'Index Sessions' }).click();
    await page.locator('#session-index-status-title').waitFor();
    await until(() => top()).toBe(before);
    await screenshot(page, `portfolio-index-running-${width}`);
    await fixture.release(page, 'index');
    await waitForText(page, '#session-index-status-title', 'Sessions indexed');
    await until(() => top()).toBe(before);
    await page.context().close();
  });
});

describe('one scan per opening', () => {
  it('waits for the boot status and the settings before its scan', async () => {
    const { page } = await openApp(session, {
      answers: { ...baseAnswers(), get_boot_status: { steps: [{ hold: 'boot' }, { ok: { cacheReady: true } }] } },
    });
    await waitForText(page, '.app-header p', '3 visible projects');
    await until(() => callCount(page, 'scan_projects')).toBe(0);
    await until(() => scanTitle(page)).toBe('Ready to scan');
    await fixture.release(page, 'boot');
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('scan_projects').length === 1);
    await page.context().close();
  });

  it('scans again after leaving and coming back, but not on refetches or a tray route to "/"', async () => {
    const { page } = await openApp(session, { answers: baseAnswers() });
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    await until(() => callCount(page, 'scan_projects')).toBe(1);

    const portfolioCalls = await callCount(page, 'get_portfolio');
    await fixture.emit(page, 'project:updated', { id: 'atlas-0a1b2c3d' });
    await fixture.emit(page, 'settings-changed', { event: 'settingsChanged' });
    await fixture.emit(page, 'trayNavigate', { event: 'trayNavigate', data: { route: '/' } });
    await page.waitForFunction((n) => window.__KELPA_FIXTURE__!.callsOf('get_portfolio').length > n, portfolioCalls);
    await until(() => callCount(page, 'scan_projects')).toBe(1);

    await page.getByRole('link', { name: 'Settings' }).click();
    await waitForText(page, 'h1', 'Settings');
    await page.getByRole('link', { name: 'Portfolio' }).click();
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('scan_projects').length === 2);
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    await page.context().close();
  });
});

describe('live refresh', () => {
  it('answers a burst of "project:updated" with one portfolio read in flight and one after it', async () => {
    const { page } = await openApp(session, { answers: baseAnswers() });
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    await waitForText(page, '.app-header p', '3 visible projects');
    const before = await callCount(page, 'get_portfolio');
    // Every read now waits until the test lets it answer, as a large portfolio keeps the cache busy.
    await fixture.setAnswer(page, 'get_portfolio', { steps: [{ hold: 'read' }, { ok: fullPortfolio }] });
    await page.evaluate(() => {
      for (let i = 0; i < 50; i++) window.__KELPA_FIXTURE__!.emit('project:updated', { id: `p-${i}` });
    });
    await until(() => callCount(page, 'get_portfolio')).toBe(before + 1);
    await fixture.release(page, 'read');
    await until(() => callCount(page, 'get_portfolio')).toBe(before + 2);
    // The burst is answered: no read follows on its own.
    await until(() => page.evaluate(() => document.querySelectorAll('article.project-card').length)).toBe(3);
    expect(await callCount(page, 'get_portfolio')).toBe(before + 2);
    await page.context().close();
  });
});

describe('activity times', () => {
  // What a scan stores: every project scanned a moment ago, each with its own latest activity.
  const scannedAt = (ago: number, activityAgo: Record<string, number>) =>
    portfolio({
      projects: projects.map((p) => ({ ...p, lastScannedAt: nowS - ago, lastActivityAt: nowS - activityAgo[p.id]! })),
    });
  const activityAgo = { 'atlas-0a1b2c3d': 5 * 3600, 'beacon-11223344': 2 * 86400, 'cobalt-55667788': 120 * 86400 };
  const cards = (page: Page) =>
    page.locator('article.project-card').evaluateAll((articles) =>
      articles.map((a) => {
        const activity = [...a.querySelectorAll('.project-module')].find((m) => m.querySelector('span')?.textContent === 'Activity');
        return `${a.querySelector('h2')?.textContent} ${activity?.querySelector('strong')?.textContent}`;
      }),
    );

  it('gives each card its own latest activity and keeps the order when a rescan refreshes the cards', async () => {
    const { page } = await openApp(session, { answers: { ...baseAnswers(), get_portfolio: { ok: scannedAt(5, activityAgo) } } });
    const expected = [
      'atlas-dashboard 5h ago',
      'beacon 2d ago',
      'cobalt-cli-with-a-rather-long-project-name 120d ago',
    ];
    await until(() => cards(page)).toEqual(expected);
    // The visit's own scan re-reads the portfolio when it ends: count from after that.
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    const before = await callCount(page, 'get_portfolio');
    await fixture.setAnswer(page, 'get_portfolio', { ok: scannedAt(0, activityAgo) });
    await fixture.emit(page, 'project:updated', { id: 'beacon-11223344' });
    await until(() => callCount(page, 'get_portfolio')).toBe(before + 1);
    await until(() => cards(page)).toEqual(expected);
    await page.context().close();
  });
});

describe('hiding a project', () => {
  it('saves the whole settings record with the id appended, and the card leaves after the refetch', async () => {
    const stored = settings({ scanRoots: ['~/Documents', '~/work'], hiddenProjectIds: ['hidden-9f8e7d6c'], trayBarMaxProjects: 5 });
    const afterHide = portfolio({
      ...fullPortfolio,
      projects: projects.slice(1),
      hiddenProjects: [hiddenProject(), { id: projects[0]!.id, name: projects[0]!.name, rootPath: projects[0]!.rootPath, nextCommand: '/kelpa-next' }],
    });
    const { page } = await openApp(session, {
      answers: {
        ...baseAnswers(),
        get_settings: { ok: stored },
        save_settings: { steps: [{ hold: 'save' }, { ok: stored }] },
      },
    });
    await waitForText(page, '.app-header p', '3 visible projects');
    const firstCard = page.locator('article.project-card').first();
    await firstCard.hover();
    await firstCard.getByRole('button', { name: 'Hide Project' }).click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll('article.project-card button')].filter((b) => b.textContent === 'Hide Project').every((b) => (b as HTMLButtonElement).disabled),
    );
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('save_settings').length === 1);
    expect((await fixture.callsOf(page, 'save_settings'))[0]!.args).toEqual({
      input: { ...stored, hiddenProjectIds: ['hidden-9f8e7d6c', 'atlas-0a1b2c3d'] },
    });
    await until(() => page.locator('article.project-card').count()).toBe(3);

    await fixture.setAnswer(page, 'get_portfolio', { ok: afterHide });
    await fixture.release(page, 'save');
    await waitForText(page, '.app-header p', '2 visible projects');
    await page.getByRole('button', { name: 'Hidden projects (2)' }).click();
    await until(() => page.getByRole('complementary', { name: 'Portfolio side panel' }).innerText()).toContain('atlas-dashboard');
    await page.context().close();
  });
});

describe('layout', () => {
  // Above the grid at every width, so no column of the grid's height holds only the panel.
  test.each([
    [1280, 'above'],
    [860, 'above'],
  ])('at %i px the side panel sits %s the project grid', async (width, where) => {
    const { page } = await openApp(session, { answers: baseAnswers(), width });
    await waitForText(page, '.app-header p', '3 visible projects');
    // Measured until the layout settles: the panels above the grid take their size as their
    // answers arrive, and a slow machine can be measured in between.
    const arrangement = async () => {
      const grid = (await page.locator('section[aria-label="Projects"]').boundingBox())!;
      const rail = (await page.getByRole('complementary', { name: 'Portfolio side panel' }).boundingBox())!;
      return rail.y + rail.height <= grid.y ? 'above' : rail.y >= grid.y + grid.height ? 'below' : 'beside';
    };
    await until(arrangement).toBe(where);
    await page.context().close();
  });

  it('hides the copy button until the card is hovered, and it cannot be clicked meanwhile', async () => {
    const { page } = await openApp(session, { answers: baseAnswers() });
    await waitForText(page, '.app-header p', '3 visible projects');
    await page.mouse.move(0, 0);
    const copy = page.locator('article.project-card').first().locator('.card-copy-action');
    const look = () => copy.evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).pointerEvents]);
    await until(() => look()).toEqual(['0', 'none']);
    await page.locator('article.project-card').first().hover();
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('article.project-card .card-copy-action')!).opacity === '1',
    );
    expect((await look())[1]).toBe('auto');
    await copy.click();
    // A narrow card shows the button's icon only: its name says it was copied.
    await page.locator('article.project-card').first().getByRole('button', { name: 'Copied' }).waitFor();
    expect((await fixture.callsOf(page, 'plugin:clipboard|write_text'))[0]!.args).toEqual({ text: '/kelpa-execute-phase 2' });
    await until(() => page.evaluate(() => window.location.pathname)).toBe('/');
    await page.context().close();
  });
});

describe('screenshots', () => {
  test.each(['light', 'dark'] as const)('the portfolio in the %s scheme', async (colorScheme) => {
    const { page } = await openApp(session, { answers: baseAnswers(), colorScheme, height: 1000 });
    await waitForText(page, '#scan-status-title', 'Scan completed with parse errors');
    await page.getByRole('button', { name: 'Unmatched sessions' }).click();
    await page.locator('article.project-card').first().hover();
    await screenshot(page, `portfolio-${colorScheme}`);
    await page.setViewportSize({ width: 860, height: 1000 });
    await screenshot(page, `portfolio-${colorScheme}-900`);
    await page.setViewportSize({ width: 600, height: 1000 });
    await screenshot(page, `portfolio-${colorScheme}-600`);
    await page.context().close();
  });

  it('the first start with an empty cache', async () => {
    const { page } = await openApp(session, {
      answers: {
        get_portfolio: { ok: portfolio({ projects: [] }) },
        scan_projects: { steps: [{ message: { event: 'started', data: { root_count: 1 } } }, { hold: 'never' }] },
      },
    });
    // The scan has found nothing yet, which is not "none".
    await page.locator('.empty-state').getByText('Looking for projects').waitFor();
    await until(() => page.locator('.app-header p').innerText()).toBe('Looking for projects');
    const button = page.locator('.app-header').getByRole('button', { name: 'Scan Projects' });
    await until(() => button.isDisabled()).toBe(true);
    await screenshot(page, 'portfolio-empty-light');
    await page.context().close();
  });
});
