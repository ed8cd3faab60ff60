// A machine as a demanding reviewer meets it: eleven projects with the names real planning
// folders give (separators, doubled spaces, long phase names), one whose roadmap failed to parse,
// hidden and unmatched entries, a STATE.md written in markdown, and sessions of both assistants.

import { hiddenProject, phasePanel, portfolio, projectCard, projectDetail, settings, sparkline, unmatchedSessions, watcherStatus } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import type { ProjectMilestoneDto, PortfolioHeatmapDayDto } from '@/lib/types';
import { globalCharts, localDate, projectCharts, sessionRows } from './session-data';

export type Answers = Record<string, FixtureAnswer | FixtureAnswer[]>;

const now = () => Math.floor(Date.now() / 1000);

const NAMES: [id: string, name: string, milestone: string | null, phase: [string, string] | null][] = [
  ['sap-samples-cap-agentic-engineered-1a2b3c4d', 'SAP samples  cap agentic engineered', 'v1.0 Agentic engineering baseline', ['3', 'Deploy the CAP service to BTP with the agent toolchain']],
  ['parthspatel-glyph-5e6f7a8b', 'parthspatel__glyph', 'v2.1 Glyph rendering pipeline', ['7', 'Font atlas']],
  ['rootly-on-call-health-0c0d0e0f', 'Rootly-AI-Labs on-call-health', 'v1.2 Burnout signals', ['4', 'Signal weighting']],
  ['roo-code-11111111', 'Roo-Code', 'v3.0 Marketplace', ['12', 'Provider settings migration and validation']],
  ['home-warehouse-system-22222222', 'home-warehouse-system', null, null],
  ['rust-mcp-sdk-33333333', 'rust-mcp-sdk', 'v0.4 Streamable HTTP transport', ['2', 'Session resumption']],
  ['meme-coin-trading-bot-44444444', 'alphinus  meme coin trading bot', 'v1.0 Paper trading', ['5', 'Risk limits']],
  ['business-design-55555555', 'business-design', 'v1.1 Canvas export', ['1', 'PDF']],
  ['fuel-tracker-66666666', 'fuel-tracker', 'v2.0 Offline sync', ['9', 'Conflict resolution for edits made on two devices']],
  ['voicetype-77777777', 'voicetype', 'v1.0 Push to talk', ['3', 'Hotkeys']],
  ['devmon-88888888', 'devmon', 'v0.9 Beta', ['6', 'Release notes']],
];

export const REVIEW_PROJECTS = NAMES.map(([id, name, milestone, phase], i) =>
  projectCard({
    id,
    name,
    rootPath: `/home/dev/Documents/${id.replace(/-[0-9a-f]{8}$/, '').replace(/-/g, '_')}`,
    planningPath: `/home/dev/Documents/${id}/.planning`,
    currentMilestoneName: milestone,
    currentPhaseNumber: phase?.[0] ?? null,
    currentPhaseName: phase?.[1] ?? null,
    milestoneProgressPct: (i * 37) % 101,
    parseError: i === 4 ? 'ROADMAP.md: missing closing "---" of the front matter' : null,
    lastScannedAt: i < 3 ? now() : now() - i * 3_700,
    sessionSparkline7d: sparkline([i % 3, 0, i % 5, 2, 0, i % 2, 3]),
    sessionsLast7d: (i % 3) + (i % 5) + 2 + (i % 2) + 3,
  }),
);

export const REVIEW_PORTFOLIO = portfolio({
  stats: { projectsTracked: 11, activeMilestones: 10, sessionsToday: 14, tokensToday: 1_234_567 },
  projects: REVIEW_PROJECTS,
  hiddenProjects: [
    hiddenProject({ id: 'old-experiments-9f8e7d6c', name: 'old  experiments', rootPath: '/home/dev/Documents/archive/old_experiments_from_2023' }),
    hiddenProject({ id: 'scratch-12121212', name: 'scratch', rootPath: '/home/dev/Documents/scratch' }),
  ],
  unmatchedSessions: unmatchedSessions([
    { id: 'claude:a', source: 'claude', sourcePath: '/home/dev/.claude/projects/-home-dev-tmp/a.jsonl', startedAt: Date.now() - 3_600_000 },
    { id: 'codex:b', source: 'codex', sourcePath: '/home/dev/.codex/sessions/2026/05/01/rollout-b.jsonl', startedAt: Date.now() - 7_200_000 },
  ]),
});

export const REVIEW_HEATMAP: PortfolioHeatmapDayDto[] = Array.from({ length: 90 }, (_, i) => ({
  date: localDate(89 - i),
  sessionCount: (i * 7) % 17,
  tokenTotal: ((i * 7) % 17) * 12_000,
  topProjectId: REVIEW_PROJECTS[i % 11]!.id,
  topProjectName: REVIEW_PROJECTS[i % 11]!.name,
}));

export const REVIEW_SETTINGS = settings({
  scanRoots: ['~/Documents', '~/work/clients'],
  hiddenProjectIds: ['old-experiments-9f8e7d6c', 'scratch-12121212'],
  trayHiddenProjectIds: ['devmon-88888888'],
});

export const GLYPH = REVIEW_PROJECTS[1]!;

const phase = (number: string, name: string | null, state: 'done' | 'current' | 'ahead') => ({
  number,
  name,
  isCurrent: state === 'current',
  completedAt: state === 'done' ? 1_765_000_000_000 : null,
  completedPlanCount: state === 'done' ? 2 : state === 'current' ? 1 : 0,
  totalPlanCount: 2,
  state,
});

export const REVIEW_MILESTONES: ProjectMilestoneDto[] = [
  { name: 'v2.0 Glyph outlines', progressPct: 100, phaseCount: 3, completedPhaseCount: 3, isCurrent: false, phases: [phase('1', 'Parser', 'done'), phase('2', 'Outlines', 'done'), phase('3', 'Hinting', 'done')] },
  { name: 'v2.1 Glyph rendering pipeline', progressPct: 62, phaseCount: 4, completedPhaseCount: 2, isCurrent: true, phases: [phase('5', 'Raster', 'done'), phase('6', 'Subpixel', 'done'), phase('7', 'Font atlas', 'current'), phase('8', null, 'ahead')] },
];

/** STATE.md's "Current Position" excerpt as the planning tools write it: bold labels, code spans, a table and a task list. */
export const REVIEW_STATE_MARKDOWN = [
  '**Phase:** 7 of 8 (Font atlas)',
  '**Plan:** 1 of 2 in current phase',
  '**Status:** Executing `07-01-PLAN.md`',
  '**Last activity:** 2026-12-16 – finished 06-02, the subpixel pass',
  '',
  '| Metric | Value |',
  '|---|---|',
  '| Plans done | 13 |',
  '| Velocity | 2.1 plans/day |',
  '',
  '- [x] Atlas packing benchmarked',
  '- [ ] Waiting on `freetype` 2.13 in the distro',
].join('\n');

/** What the native side renders of it (parser/markdown_html.cc, byte for byte). */
export const REVIEW_STATE_HTML = [
  '<p><strong>Phase:</strong> 7 of 8 (Font atlas)<br />',
  '<strong>Plan:</strong> 1 of 2 in current phase<br />',
  '<strong>Status:</strong> Executing <code>07-01-PLAN.md</code><br />',
  '<strong>Last activity:</strong> 2026-12-16 – finished 06-02, the subpixel pass</p>',
  '<table>',
  '<thead>',
  '<tr>',
  '<th>Metric</th>',
  '<th>Value</th>',
  '</tr>',
  '</thead>',
  '<tbody>',
  '<tr>',
  '<td>Plans done</td>',
  '<td>13</td>',
  '</tr>',
  '<tr>',
  '<td>Velocity</td>',
  '<td>2.1 plans/day</td>',
  '</tr>',
  '</tbody>',
  '</table>',
  '<ul>',
  '<li><input type="checkbox" checked="" disabled="" /> Atlas packing benchmarked</li>',
  '<li><input type="checkbox" disabled="" /> Waiting on <code>freetype</code> 2.13 in the distro</li>',
  '</ul>',
  '',
].join('\n');

/** An excerpt with markup written into STATE.md, and the native rendering of it: the markup is text. */
export const HOSTILE_STATE_MARKDOWN = [
  '**Status:** blocked',
  '<script>window.__excerptScript = 1</script>',
  '',
  'See <img src=x onerror="window.__excerptImg = 1"> and [the plan](javascript:alert(1))',
].join('\n');
export const HOSTILE_STATE_HTML = [
  '<p><strong>Status:</strong> blocked</p>',
  '<p>&lt;script&gt;window.__excerptScript = 1&lt;/script&gt;</p>',
  '<p>See &lt;img src=x onerror=&quot;window.__excerptImg = 1&quot;&gt; and the plan</p>',
  '',
].join('\n');

const items = ['Pack glyphs into one texture', 'Evict glyphs least recently drawn', 'Upload dirty rectangles only'].map((text, i) => ({
  planPath: `${GLYPH.planningPath}/phases/07-font-atlas/07-01-PLAN.md`,
  ord: i,
  text,
  checked: i === 0,
  lineNo: 12 + i,
}));

export function projectAnswers(project = GLYPH): Answers {
  return {
    get_project: {
      ok: projectDetail({
        id: project.id,
        name: project.name,
        rootPath: project.rootPath,
        planningPath: project.planningPath,
        currentMilestoneName: project.currentMilestoneName,
        currentPhaseNumber: project.currentPhaseNumber,
        currentPhaseName: project.currentPhaseName,
        milestoneProgressPct: project.milestoneProgressPct,
      }),
    },
    get_project_milestones: { ok: REVIEW_MILESTONES },
    get_project_phase_panel: {
      ok: phasePanel({
        phaseNumber: project.currentPhaseNumber,
        phaseName: project.currentPhaseName,
        planPath: items[0]!.planPath,
        statePath: `${project.planningPath}/STATE.md`,
        stateExcerpt: REVIEW_STATE_MARKDOWN,
        stateExcerptHtml: REVIEW_STATE_HTML,
        stateFileExists: true,
        planFileExists: true,
        completedItemCount: 1,
        totalItemCount: 3,
        completedPlanCount: 0,
        totalPlanCount: 2,
        items,
      }),
    },
    list_project_sessions: { ok: { rows: sessionRows(12).map(({ projectId: _p, projectName: _n, ...row }) => row), total: 120, page: 1, pageSize: 50 } },
    get_project_chart_data: { ok: projectCharts() },
  };
}

export const REVIEW_WATCHER = watcherStatus({
  roots: [{ root: `${GLYPH.planningPath}`, mode: 'native', retryEnabled: false }],
});

export function reviewAnswers(overrides: Answers = {}): Answers {
  return {
    get_settings: { ok: REVIEW_SETTINGS },
    save_settings: { ok: REVIEW_SETTINGS },
    get_portfolio: { ok: REVIEW_PORTFOLIO },
    get_portfolio_heatmap: { ok: REVIEW_HEATMAP },
    get_watcher_status: { ok: REVIEW_WATCHER },
    list_global_sessions: { ok: { rows: sessionRows(100), total: 250, page: 1, pageSize: 100 } },
    get_global_chart_data: { ok: globalCharts() },
    'plugin:app|version': { ok: '0.1.8' },
    ...projectAnswers(),
    ...overrides,
  };
}
