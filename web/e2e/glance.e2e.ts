// What a user sees at start: projects on the first screen, and run panels that say what is
// happening, on homes built like a real one, an empty first start and a broken one.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, test } from 'vitest';
import { heatmapDay, phasePanel, portfolio, projectCard, projectDetail, settings, watcherStatus } from '@/testing/data';
import type { FixtureAnswer, FixtureStep } from '@/testing/fixture-bridge';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';
import { settle } from './support/layout-probes';
import { sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const localDate = (daysAgo: number) => {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

// Twelve projects in the shapes of real planning folders: long phase names, one without a
// milestone, one with a parse error, two hidden and three unmatched sessions.
const PROJECTS = Array.from({ length: 12 }, (_, i) =>
  projectCard({
    id: `proj-${i}`,
    name: ['ledger-sync', 'glyph', 'on-call-burnout', 'roo', 'home-warranty', 'mcp-sdk'][i % 6]! + (i >= 6 ? `-${i}` : ''),
    currentMilestoneName: i === 4 ? null : `v1.${i} Milestone`,
    currentPhaseNumber: i === 4 ? null : String(i + 1),
    currentPhaseName: i % 3 === 0 ? 'Deploy the service to the staging cluster with the agent toolchain' : 'Font atlas',
    milestoneProgressPct: (i * 17) % 100,
    parseError: i === 4 ? 'ROADMAP.md: front matter' : null,
  }),
);
const HOME = portfolio({
  stats: { projectsTracked: 14, activeMilestones: 11, sessionsToday: 14, tokensToday: 1_234_567 },
  projects: PROJECTS,
  hiddenProjects: [
    { id: 'h-1', name: 'old experiments', rootPath: '/home/dev/Documents/archive/old', nextCommand: '/kelpa-next' },
    { id: 'h-2', name: 'scratch', rootPath: '/home/dev/Documents/scratch', nextCommand: '/kelpa-next' },
  ],
  unmatchedSessions: {
    count: 3,
    label: '3 unmatched sessions',
    claudeCount: 2,
    codexCount: 1,
    recent: [{ id: 'claude:a', source: 'claude', sourcePath: '/home/dev/.claude/projects/-tmp/a.jsonl', startedAt: null }],
  },
});
const DAYS = Array.from({ length: 90 }, (_, i) => heatmapDay({ date: localDate(89 - i), sessionCount: [0, 1, 3, 6, 12, 20][i % 6]! }));

const homeAnswers = (extra: Record<string, FixtureAnswer | FixtureAnswer[]> = {}) => ({
  get_portfolio: { ok: HOME },
  get_portfolio_heatmap: { ok: DAYS },
  ...extra,
});

const box = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom };
  });

describe('projects on the first screen', () => {
  // The first row whole at 1280 x 800; at 800 px wide (two columns) at least its names and milestones.
  test.each([
    [1280, 'bottom'],
    [800, 'title'],
  ] as const)('at %i x 800 the first row of cards is in view (%s)', async (width, part) => {
    for (const colorScheme of ['light', 'dark'] as const) {
      const { page } = await openApp(session, { answers: homeAnswers(), width, height: 800, colorScheme });
      await page.locator('article.project-card').first().waitFor();
      await until(() => page.locator('#scan-status-title').innerText()).toBe('Scan complete');
      await settle(page);
      const card = await box(page, 'article.project-card');
      await screenshot(page, `glance-portfolio-${width}-${colorScheme}`, { fullPage: false });
      if (part === 'bottom') expect(card.bottom).toBeLessThanOrEqual(800);
      else expect((await box(page, 'article.project-card .milestone-progress-row')).bottom).toBeLessThanOrEqual(800);
      await screenshot(page, `glance-portfolio-${width}-${colorScheme}`, { fullPage: false });
      await page.context().close();
    }
  });
});

const started: FixtureStep = { message: { event: 'started', data: { root_count: 1 } } };
const parseError = (name: string, file: string, cause: string): FixtureStep => ({
  message: {
    event: 'projectParseError',
    data: {
      project_id: name,
      project_name: name,
      file_path: `/home/dev/Documents/${name}/.planning`,
      message: 'One or more planning files could not be parsed',
      issue_file_path: `/home/dev/Documents/${name}/.planning/${file}`,
      issue_kind: 'frontmatter',
      issue_message: cause,
    },
  },
});
const finished = (errors: number): FixtureStep[] => [
  { message: { event: 'finished', data: { discovered_count: 12, parsed_count: 12 - errors, error_count: errors } } },
  { ok: { discoveredCount: 12, parsedCount: 12 - errors, errorCount: errors } },
];

describe('states that say what is happening', () => {
  it('on a first start says the scan is looking, then which root does not exist', async () => {
    const { page } = await openApp(session, {
      answers: {
        get_portfolio: { ok: portfolio({ projects: [] }) },
        get_settings: { ok: settings({ scanRoots: ['~/Documents', '~/work'] }) },
        get_watcher_status: { ok: watcherStatus({ missingScanRoots: [{ root: '~/Documents', path: '/home/dev/Documents' }] }) },
        scan_projects: { steps: [started, { hold: 'first-scan' }, ...finished(0)] },
      },
    });
    await until(() => page.locator('#scan-status-title').innerText()).toBe('Scanning projects');
    await until(() => page.locator('.app-header p').innerText()).toBe('Looking for projects');
    await until(() => page.locator('.project-grid').innerText()).toContain('Looking for projects');
    expect(await page.locator('.project-grid').innerText()).not.toContain('No projects found');

    await fixture.release(page, 'first-scan');
    await page.getByText('No projects found').waitFor();
    await until(() => page.locator('.app-header p').innerText()).toBe('0 visible projects');
    await until(() => page.getByRole('list', { name: 'Scanned folders' }).locator('li').allInnerTexts()).toEqual([
      '~/Documents: this folder does not exist',
      '~/work',
    ]);
    await page.context().close();
  });

  it('names every failing project with its file and cause, and a rescan says it is scanning', async () => {
    const errors = [
      parseError('ledger-sync', 'ROADMAP.md', 'front matter, line 3: a value is missing after "status:"'),
      parseError('glyph', 'STATE.md', 'front matter, line 1: the block is never closed by a "---" line'),
      parseError('mcp-sdk', 'MILESTONES.md', 'front matter, line 7: bad indentation'),
    ];
    const { page } = await openApp(session, {
      answers: homeAnswers({
        scan_projects: [{ steps: [started, ...errors, ...finished(3)] }, { steps: [started, { hold: 'rescan' }, ...finished(0)] }],
      }),
    });
    await until(() => page.locator('#scan-status-title').innerText()).toBe('Scan completed with parse errors');
    const alert = page.locator('.scan-status [role="alert"]');
    const items = () => alert.locator('li').evaluateAll((lis) => lis.map((li) => [...li.querySelectorAll('p')].map((p) => p.textContent)));
    await until(items).toEqual([
      ['ledger-sync · /home/dev/Documents/ledger-sync/.planning/ROADMAP.md', 'front matter, line 3: a value is missing after "status:"'],
      ['glyph · /home/dev/Documents/glyph/.planning/STATE.md', 'front matter, line 1: the block is never closed by a "---" line'],
      ['mcp-sdk · /home/dev/Documents/mcp-sdk/.planning/MILESTONES.md', 'front matter, line 7: bad indentation'],
    ]);
    expect(await alert.innerText()).toContain('Planning files of 3 projects could not be parsed');

    await page.getByRole('button', { name: 'Scan Projects' }).first().click();
    await until(() => page.locator('#scan-status-title').innerText()).toBe('Scanning projects');
    expect(await page.locator('.scan-status').first().innerText()).not.toContain('parse errors');
    await fixture.release(page, 'rescan');
    await until(() => page.locator('#scan-status-title').innerText()).toBe('Scan complete');
    await page.context().close();
  });

  it('says a file that could not be read was not read, not that it could not be parsed', async () => {
    const unreadable: FixtureStep = {
      message: {
        event: 'projectParseError',
        data: {
          project_id: 'glyph',
          project_name: 'glyph',
          file_path: '/home/dev/Documents/glyph/.planning',
          message: 'One or more planning files could not be parsed',
          issue_file_path: '/home/dev/Documents/glyph/.planning/STATE.md',
          issue_kind: 'io',
          issue_message: 'Permission denied',
        },
      },
    };
    const { page } = await openApp(session, { answers: homeAnswers({ scan_projects: { steps: [started, unreadable, ...finished(1)] } }) });
    const alert = page.locator('.scan-status [role="alert"]');
    await until(() => alert.locator('p').first().innerText()).toBe('A planning file could not be read. Scanning continued; review the project and file below.');
    await page.context().close();
  });

  it('keeps the last index run when the user comes back, naming both folders it read', async () => {
    const { page } = await openApp(session, {
      answers: homeAnswers({
        index_sessions: {
          steps: [
            { message: { event: 'started', data: { root_count: 2 } } },
            { message: { event: 'sourceStarted', data: { source: 'claude', root_path: '/home/dev/.claude/projects', file_count: 1 } } },
            { message: { event: 'fileIndexed', data: { source: 'claude', source_path: '/c/1.jsonl', sessions_persisted: 2, live_partial: false } } },
            { message: { event: 'sourceStarted', data: { source: 'codex', root_path: '/home/dev/.codex/sessions', file_count: 1 } } },
            { message: { event: 'fileIndexed', data: { source: 'codex', source_path: '/x/1.jsonl', sessions_persisted: 1, live_partial: false } } },
            { message: { event: 'finished', data: { files_processed: 2, sessions_persisted: 3, unmatched_count: 0, error_count: 0 } } },
            { ok: { root_count: 2, files_processed: 2, sessions_persisted: 3, unmatched_count: 0, error_count: 0 } },
          ],
        },
      }),
    });
    const panel = page.locator('section[aria-labelledby="session-index-status-title"]');
    await page.getByRole('button', { name: 'Index Sessions' }).click();
    await until(() => panel.locator('h2').innerText()).toBe('Sessions indexed');
    await until(() => panel.locator('.label-text').innerText()).toBe('Claude Code and Codex');

    await page.getByRole('link', { name: 'Settings' }).click();
    await page.locator('section[aria-labelledby="session-index-status-title"]').waitFor({ state: 'detached' });
    await page.getByRole('link', { name: 'Portfolio' }).click();
    await until(() => panel.locator('h2').innerText()).toBe('Sessions indexed');
    await until(() => panel.getByRole('group', { name: 'Session indexing totals' }).innerText()).toMatch(/2 files\s+3 sessions\s+0 unmatched/);
    await page.context().close();
  });

  it('says where it looked when neither log folder exists', async () => {
    const { page } = await openApp(session, {
      answers: homeAnswers({
        index_sessions: {
          steps: [
            { message: { event: 'started', data: { root_count: 0 } } },
            { message: { event: 'finished', data: { files_processed: 0, sessions_persisted: 0, unmatched_count: 0, error_count: 0 } } },
            { ok: { root_count: 0, files_processed: 0, sessions_persisted: 0, unmatched_count: 0, error_count: 0 } },
          ],
        },
      }),
    });
    await page.getByRole('button', { name: 'Index Sessions' }).click();
    const panel = page.locator('section[aria-labelledby="session-index-status-title"]');
    await until(() => panel.locator('p[aria-live]').innerText()).toBe(
      'No session logs to read: neither ~/.claude/projects nor ~/.codex/sessions exists',
    );
    await page.context().close();
  });
});

describe('the heatmap', () => {
  it('labels each month over its first week, numbers its scale and opens tooltips from the keyboard', async () => {
    const { page } = await openApp(session, { answers: homeAnswers() });
    await page.locator('.heatmap-cell-5').first().waitFor();
    // Each month's label stands over the column whose Sunday is one of the month's first seven days.
    const labels = await page.evaluate(() => {
      const rects = [...document.querySelectorAll<SVGRectElement>('.heatmap-container rect')];
      return [...document.querySelectorAll<SVGTextElement>('.heatmap-container text:not(.heatmap-weekday-label)')].map((text) => {
        const x = text.getAttribute('x');
        const column = rects.filter((r) => r.getAttribute('x') === x).map((r) => r.dataset.date!);
        return { month: text.textContent, first: column[0]!, sunday: new Date(`${column[0]}T12:00`).getDay() };
      });
    });
    expect(labels.length).toBeGreaterThanOrEqual(2);
    for (const label of labels) {
      expect(label.sunday, `${label.month} over ${label.first}`).toBe(0);
      expect(Number(label.first.slice(8)), `${label.month} over ${label.first}`).toBeLessThanOrEqual(7);
      expect(new Date(`${label.first}T12:00`).toLocaleDateString('en-US', { month: 'short' })).toBe(label.month);
    }
    // Counts 0, 1, 3, 6, 12 and 20, fifteen days each.
    await until(() => page.locator('.heatmap-scale-step').allInnerTexts()).toEqual(['0', '1', '2–3', '4–6', '7–12', '13+']);

    // Tab to the grid: today's figures open; the arrow keys move by week and by day.
    const tooltip = page.getByRole('tooltip');
    await page.locator('.heatmap-container rect[tabindex="0"]').focus();
    const title = (daysAgo: number) => page.locator(`rect[data-date="${localDate(daysAgo)}"]`).getAttribute('aria-label');
    await until(() => tooltip.innerText()).toBe((await title(0))!);
    await page.keyboard.press('ArrowLeft');
    await until(() => tooltip.innerText()).toBe((await title(7))!);
    await page.keyboard.press('ArrowUp');
    await until(() => tooltip.innerText()).toBe((await title(8))!);
    await page.keyboard.press('Home');
    await until(() => tooltip.innerText()).toBe((await title(89))!);
    await screenshot(page, 'glance-heatmap-keyboard');
    // One stop in the tab order: Tab leaves the grid.
    await page.keyboard.press('Tab');
    await until(() => tooltip.count()).toBe(0);
    await page.context().close();
  });
});

describe('the project page', () => {
  const ROOT = '/home/dev/Documents/ledger-sync';
  const STATE = `${ROOT}/.planning/STATE.md`;
  const projectAnswers = (extra: Record<string, FixtureAnswer> = {}) => ({
    get_project: {
      ok: projectDetail({
        id: 'proj-0',
        name: 'ledger-sync',
        rootPath: ROOT,
        planningPath: `${ROOT}/.planning`,
        nextCommand: '/kelpa-execute-phase 3',
        parseIssues: [{ filePath: STATE, kind: 'io', message: 'Permission denied' }],
        parseError: 'STATE.md: Permission denied',
      }),
    },
    get_project_milestones: {
      ok: [
        {
          name: 'v1.0 Ledger',
          progressPct: 62.5,
          phaseCount: 2,
          completedPhaseCount: 1,
          isCurrent: true,
          phases: [
            { number: '1', name: 'Import', isCurrent: false, completedAt: 1_765_000_000_000, completedPlanCount: 2, totalPlanCount: 2, state: 'done' },
            { number: '2', name: 'Sync', isCurrent: true, completedAt: null, completedPlanCount: 1, totalPlanCount: 2, state: 'current' },
          ],
        },
      ],
    },
    // A STATE.md the scan could not read is stored as missing.
    get_project_phase_panel: { ok: phasePanel({ statePath: STATE, stateFileExists: false, stateExcerptHtml: null }) },
    ...extra,
  });

  it('prints a milestone row percentage once, says STATE.md could not be read, and confirms a copy', async () => {
    const { page } = await openApp(session, { path: '/project/proj-0', answers: projectAnswers() });
    const row = page.locator('button.timeline-milestone-row').first();
    await until(() => row.innerText()).toMatch(/^v1\.0 Ledger\s+63%$/);

    const position = page.getByRole('region', { name: 'Current Position' });
    await until(() => position.innerText()).toContain('STATE.md is there but could not be read: Permission denied');
    expect(await position.innerText()).not.toContain('holds no STATE.md');
    await until(() => page.locator('.parse-issues strong').innerText()).toBe('Some planning files could not be read');

    const copy = page.locator('.detail-actions').getByRole('button', { name: /Copy next command|Copied/ });
    const width = await copy.evaluate((el) => el.getBoundingClientRect().width);
    await copy.click();
    await until(() => copy.innerText()).toBe('Copied');
    expect(await copy.evaluate((el) => el.getBoundingClientRect().width)).toBe(width);
    expect((await fixture.callsOf(page, 'plugin:clipboard|write_text'))[0]!.args).toEqual({ text: '/kelpa-execute-phase 3' });
    // It says so for a moment, then offers the copy again.
    await until(() => copy.innerText()).toBe('Copy next command');
    await page.context().close();
  });

  it('says nothing was copied when the clipboard refuses', async () => {
    const { page } = await openApp(session, {
      path: '/project/proj-0',
      answers: projectAnswers({ 'plugin:clipboard|write_text': { err: { kind: 'io', message: 'no clipboard' } } }),
    });
    const copy = page.locator('.detail-actions').getByRole('button', { name: 'Copy next command' });
    await copy.click();
    await page.locator('.detail-panel [role="alert"]').first().waitFor();
    expect(await copy.innerText()).toBe('Copy next command');
    await page.context().close();
  });
});

describe('charts', () => {
  const chart = (page: Page, title: string) => page.getByRole('region', { name: `${title} chart` });
  const yTicks = (card: ReturnType<typeof chart>) =>
    card.locator('.recharts-yAxis-tick-labels text').evaluateAll((texts) => texts.map((t) => t.textContent ?? ''));

  // Thirty days ending today: sessions up to 36 a day, tokens up to 1.4M, durations up to 380 minutes.
  const days = Array.from({ length: 30 }, (_, i) => localDate(29 - i));
  const projectData = {
    sessionsPerDay: days.map((date, i) => ({ date, count: i === 12 ? 36 : 1 + (i % 9) })),
    tokensPerDay: days.map((date, i) => ({ date, tokens: i === 12 ? 1_400_000 : 45_000 * (1 + (i % 9)) })),
    averageDurationPerDay: days.map((date, i) => ({ date, averageDurationMs: (i === 12 ? 380 : 20 + i) * 60_000 })),
    milestoneVelocity: [{ week: '2026-W49', completedPlans: 3 }],
  };

  it('step their axes round, name their units, date tooltips as the axis does and keep the last date whole', async () => {
    const { page } = await openApp(session, { path: '/project/atlas', answers: { get_project_chart_data: { ok: projectData } } });
    await page.getByRole('tab', { name: 'Charts' }).click();
    const sessions = chart(page, 'Sessions per day');
    await sessions.locator('.recharts-bar-rectangle path').first().waitFor();
    await until(() => yTicks(sessions)).toEqual(['0', '10', '20', '30', '40']);
    await until(() => yTicks(chart(page, 'Tokens per day'))).toEqual(['0', '500K', '1M', '1.5M']);
    const duration = chart(page, 'Average duration');
    await until(() => yTicks(duration)).toEqual(['0h', '2h', '4h', '6h', '8h']);
    for (const [title, unit] of [
      ['Sessions per day', 'Sessions'],
      ['Tokens per day', 'Tokens'],
      ['Average duration', 'Hours'],
      ['Milestone velocity', 'Completed plans'],
    ] as const) {
      await until(() => chart(page, title).locator('.chart-axis-unit').innerText()).toBe(unit);
    }

    // Every date label stands whole inside its card.
    for (const title of ['Sessions per day', 'Average duration']) {
      const card = chart(page, title);
      const cut = await card.evaluate((el) => {
        const right = el.getBoundingClientRect().right;
        const svg = el.querySelector('svg.recharts-surface')!.getBoundingClientRect().right;
        return [...el.querySelectorAll('.recharts-xAxis-tick-labels text')]
          .filter((t) => t.getBoundingClientRect().right > Math.min(right, svg) + 0.5)
          .map((t) => t.textContent);
      });
      expect(cut, title).toEqual([]);
    }

    // The hover box of the busiest day names it as the axis does, and the duration in hours.
    await duration.scrollIntoViewIfNeeded();
    const plot = duration.locator('.recharts-cartesian-grid');
    const box = (await plot.boundingBox())!;
    await page.mouse.move(box.x + (box.width * 12.5) / 30, box.y + box.height / 2);
    const tooltip = duration.locator('.chart-tooltip');
    const busiest = new Date(`${days[12]}T12:00`).toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
    await until(() => tooltip.locator('.chart-tooltip-label').innerText()).toBe(busiest);
    await until(() => tooltip.locator('strong').innerText()).toBe('6 h 20 min');
    await screenshot(page, 'glance-project-charts');
    await page.context().close();
  });

  it('keep a project in its colour when the filters change what stands beside it', async () => {
    const tokens = (ids: string[]) =>
      ids.map((id, i) => ({ date: localDate(1), projectId: id, projectName: id, tokens: 1000 * (i + 1) }));
    const charts = (ids: string[]) => ({
      sessionsPerDayBySource: [{ date: localDate(1), claude: 2, codex: 1 }],
      tokensPerDayByProject: tokens(ids),
      timeOfDayHistogram: [],
      dayOfWeekDistribution: [],
    });
    const { page } = await openApp(session, {
      path: '/sessions',
      height: 1100,
      answers: {
        // Sessions match the filters, so the charts stand rather than the page's no-match card.
        list_global_sessions: { ok: { rows: sessionRows(3), total: 3, page: 1, pageSize: 20 } },
        get_global_chart_data: { ok: charts(['ledger-sync', 'glyph', 'roo']) },
      },
    });
    const legend = chart(page, 'Tokens by project').getByLabel('Project chart legend');
    const colours = () =>
      legend.locator('.chart-legend-chip').evaluateAll((els) =>
        Object.fromEntries(els.map((el) => [el.textContent?.trim(), getComputedStyle(el.querySelector('.chart-legend-swatch')!).backgroundColor])),
      );
    await until(async () => Object.keys(await colours())).toEqual(['ledger-sync', 'glyph', 'roo']);
    const before = await colours();

    // A filter that leaves glyph first and roo second, and brings in a project not seen before.
    await fixture.setAnswer(page, 'get_global_chart_data', { ok: charts(['glyph', 'roo', 'mcp-sdk']) });
    await page.evaluate(() => {
      window.history.pushState({}, '', '/sessions?dmin=5');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await until(async () => Object.keys(await colours())).toEqual(['glyph', 'roo', 'mcp-sdk']);
    const after = await colours();
    expect([after['glyph'], after['roo']]).toEqual([before['glyph'], before['roo']]);
    expect(new Set(Object.values(after)).size).toBe(3);
    await page.context().close();
  });
});

describe('names that turn their direction', () => {
  it('show a folder name holding a right-to-left override in the order of its letters', async () => {
    // "invoice\u202Efdp.exe" would read "invoiceexe.pdf".
    const name = 'invoice\u202Efdp.exe';
    const { page } = await openApp(session, {
      answers: homeAnswers({ get_portfolio: { ok: portfolio({ ...HOME, projects: [projectCard({ id: 'rlo', name })] }) } }),
    });
    const title = page.locator('article.project-card h2').first();
    await until(() => title.innerText()).toBe('invoicefdp.exe');
    // Each letter stands to the right of the one before it.
    const lefts = await title.evaluate((el) => {
      const text = el.firstChild!;
      return [...(text.textContent ?? '')].map((_, i) => {
        const range = document.createRange();
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        return range.getBoundingClientRect().left;
      });
    });
    expect(lefts).toEqual([...lefts].sort((a, b) => a - b));
    await page.context().close();
  });
});
