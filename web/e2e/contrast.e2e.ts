// Text contrast of the rendered pages in both colour schemes, read from the computed colours:
// every text needs 4.5:1 against what lies behind it, large text and disabled controls 3:1.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { heatmapDay, hiddenProject, phasePanel, portfolio, projectCard, projectDetail, scanSummary, settings, sparkline, watcherStatus } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import { launch, openApp, type E2eSession } from './support/browser';
import { globalCharts, localDate, projectCharts, sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const nowS = 1_765_000_000;
const answers: Record<string, FixtureAnswer | FixtureAnswer[]> = {
  get_settings: { ok: settings({ scanRoots: ['~/Documents', '~/work'], hiddenProjectIds: ['legacy-1'], trayHiddenProjectIds: ['beacon-11223344'] }) },
  get_portfolio: { ok: portfolio({
    stats: { projectsTracked: 3, activeMilestones: 2, sessionsToday: 1234, tokensToday: 1234567 },
    projects: [
      projectCard({ id: 'atlas-0a1b2c3d', name: 'atlas-dashboard', milestoneProgressPct: 72.5, currentMilestoneName: 'v2.0 Live sync', currentPhaseNumber: '4', currentPhaseName: 'Watcher', sessionSparkline7d: sparkline([2, 0, 3, 5, 1, 0, 4], 1_765_000_000_000), sessionsLast7d: 15, lastScannedAt: nowS }),
      projectCard({ id: 'beacon-11223344', name: 'beacon', parseError: 'ROADMAP.md: invalid front matter', lastScannedAt: nowS, sessionSparkline7d: sparkline([0, 0, 0, 0, 1, 0, 0], 1_765_000_000_000) }),
      projectCard({ id: 'cobalt-55667788', name: 'cobalt', milestoneProgressPct: 100, lastScannedAt: nowS, sessionSparkline7d: sparkline([0, 0, 0, 0, 0, 0, 0], 1_765_000_000_000) }),
    ],
    hiddenProjects: [hiddenProject({ id: 'legacy-1', name: 'legacy' })],
    unmatchedSessions: { count: 2, label: '2 unmatched sessions', claudeCount: 1, codexCount: 1, recent: [
      { id: 'claude:aa', source: 'claude', sourcePath: '/home/dev/.claude/projects/-tmp/aa.jsonl', startedAt: null },
      { id: 'codex:bb', source: 'codex', sourcePath: '/home/dev/.codex/sessions/bb.jsonl', startedAt: null }] },
  }) },
  get_portfolio_heatmap: { ok: Array.from({ length: 90 }, (_, i) => heatmapDay({ date: localDate(89 - i), sessionCount: [0, 1, 2, 5, 9, 16, 0, 3][i % 8]!, tokenTotal: 1000 * i, topProjectName: 'atlas' })) },
  scan_projects: { steps: [
    { message: { event: 'started', data: { root_count: 1 } } },
    { message: { event: 'projectFound', data: { project_id: 'beacon-11223344', project_name: 'beacon', root_path: '/b' } } },
    { message: { event: 'projectParseError', data: { project_id: 'beacon-11223344', project_name: 'beacon', file_path: '/home/dev/work/beacon/.planning', message: 'bad' } } },
    { message: { event: 'finished', data: { discovered_count: 1, parsed_count: 0, error_count: 1 } } },
    { ok: scanSummary({ discoveredCount: 1, parsedCount: 0, errorCount: 1 }) }] },
  get_project: { ok: projectDetail({ id: 'atlas-0a1b2c3d', name: 'atlas-dashboard', currentMilestoneName: 'v2.0', currentPhaseNumber: '6', currentPhaseName: 'Tray', milestoneProgressPct: 33.5, nextCommand: '/kelpa-execute-phase 6' }) },
  get_project_milestones: { ok: [
    { name: 'v1.0 Foundations', progressPct: 100, phaseCount: 2, completedPhaseCount: 2, phases: [
      { number: '1', name: 'A', isCurrent: false, completedAt: 1, completedPlanCount: 2, totalPlanCount: 2 },
      { number: '2', name: 'B', isCurrent: false, completedAt: 1, completedPlanCount: 2, totalPlanCount: 2 }] },
    { name: 'v2.0', progressPct: 50, phaseCount: 3, completedPhaseCount: 1, phases: [
      { number: '3', name: 'C', isCurrent: false, completedAt: 1, completedPlanCount: 2, totalPlanCount: 2 },
      { number: '4', name: 'D', isCurrent: true, completedAt: null, completedPlanCount: 1, totalPlanCount: 2 },
      { number: '5', name: null, isCurrent: false, completedAt: null, completedPlanCount: 0, totalPlanCount: 2 }] }] },
  get_project_phase_panel: { ok: phasePanel({ phaseNumber: '4', phaseName: 'D', planPath: '/p/04-01-PLAN.md', statePath: '/p/STATE.md',
    stateExcerpt: ['# Current Position', 'Phase: 4', '', '## Next', ...Array.from({ length: 30 }, (_, i) => `line ${i}`)].join('\n'),
    completedItemCount: 1, totalItemCount: 2,
    items: [{ planPath: '/p/04-01-PLAN.md', ord: 0, text: 'done', checked: true, lineNo: 1 }, { planPath: '/p/04-01-PLAN.md', ord: 1, text: 'todo', checked: false, lineNo: 2 }] }) },
  list_project_sessions: { ok: { rows: sessionRows(8).map(({ projectId: _a, projectName: _b, ...row }) => row), total: 180, page: 1, pageSize: 50 } },
  get_project_chart_data: { ok: projectCharts() },
  list_global_sessions: { ok: { rows: sessionRows(12), total: 250, page: 1, pageSize: 100 } },
  get_global_chart_data: { ok: globalCharts() },
  get_watcher_status: { ok: watcherStatus({ roots: [
    { root: '/home/dev/a/.planning', mode: 'native', retryEnabled: false },
    { root: '/mnt/nas/b/.planning', mode: 'polling', reasonCategory: 'filesystem', reason: 'No native', fixHint: 'Move it.', pollingIntervalSeconds: 60, retryEnabled: false }] }) },
};

type Finding = { text: string; fg: string; bg: string; ratio: number; need: number };

/** Every visible text of the page whose contrast is below what it needs. */
function lowContrastTexts(page: Page): Promise<Finding[]> {
  return page.evaluate(() => {
    type Rgba = [number, number, number, number];
    const canvas = document.createElement('canvas').getContext('2d')!;
    // The canvas turns any CSS colour (oklch, color-mix results, names) into sRGB bytes.
    const parse = (css: string): Rgba => {
      canvas.clearRect(0, 0, 1, 1);
      canvas.fillStyle = '#000';
      canvas.fillStyle = css;
      canvas.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = canvas.getImageData(0, 0, 1, 1).data;
      return [r!, g!, b!, a! / 255];
    };
    const over = (top: Rgba, below: Rgba): Rgba => {
      const a = top[3] + below[3] * (1 - top[3]);
      if (a === 0) return [0, 0, 0, 0];
      const mix = (i: number) => (top[i]! * top[3] + below[i]! * below[3] * (1 - top[3])) / a;
      return [mix(0), mix(1), mix(2), a];
    };
    const fade = (c: Rgba, alpha: number): Rgba => [c[0], c[1], c[2], c[3] * alpha];
    const luminance = ([r, g, b]: Rgba) => {
      const lin = (v: number) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const ratio = (a: Rgba, b: Rgba) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi! + 0.05) / (lo! + 0.05);
    };
    const hex = (c: Rgba) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');

    // The colour behind an element, and the opacity its subtree is drawn with.
    const backdrop = (el: Element): { bg: Rgba; opacity: number; below: Rgba } => {
      const chain: Element[] = [];
      for (let e: Element | null = el; e; e = e.parentElement) chain.unshift(e);
      let bg: Rgba = [255, 255, 255, 1];
      let opacity = 1;
      let below: Rgba = bg;
      for (const e of chain) {
        const style = getComputedStyle(e);
        const own = Number(style.opacity);
        if (own < 1 && opacity === 1) below = bg;
        opacity *= own;
        if (!(e instanceof SVGElement)) bg = over(parse(style.backgroundColor), bg);
      }
      return { bg, opacity, below };
    };

    const findings: Finding[] = [];
    const seen = new Set<Element>();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || seen.has(el) || !(node.textContent ?? '').trim()) continue;
      seen.add(el);
      const style = getComputedStyle(el);
      const rect = el.getBoundingClientRect();
      if (rect.width < 1 || rect.height < 1 || style.visibility !== 'visible') continue;
      if (el.closest('.sr-only, [hidden], [aria-hidden="true"] title')) continue;
      const clip = el.closest('[style*="clip"], .sr-only');
      if (clip) continue;
      const { bg, opacity, below } = backdrop(el);
      if (opacity < 0.05) continue;
      let fg = el instanceof SVGElement ? parse(style.fill) : parse(style.color);
      fg = over(fg, bg);
      let shown = bg;
      if (opacity < 1) {
        fg = over(fade(fg, opacity), below);
        shown = over(fade(bg, opacity), below);
      }
      const size = parseFloat(style.fontSize);
      const bold = Number(style.fontWeight) >= 700;
      const large = size >= 24 || (bold && size >= 18.66);
      const disabled = el.closest('button:disabled, input:disabled, [aria-disabled="true"], [data-disabled]') != null;
      const need = large || disabled ? 3 : 4.5;
      const r = ratio(fg, shown);
      if (r + 0.005 < need) findings.push({ text: (node.textContent ?? '').trim().slice(0, 40), fg: hex(fg), bg: hex(shown), ratio: Math.round(r * 100) / 100, need });
    }
    return findings;
  });
}

const release = { version: '0.2.0', currentVersion: '0.1.0', date: '2026-12-01T00:00:00Z', body: 'Fixes' };
const held: FixtureAnswer = { steps: [{ hold: 'never' }] };

const states: [string, string, (page: Page) => Promise<void>, Record<string, FixtureAnswer>?][] = [
  ['portfolio', '/', async (page) => {
    await page.locator('.project-card').first().waitFor();
    await page.locator('.parse-error-alert').waitFor();
    await page.locator('.heatmap-container svg text').first().waitFor();
  }],
  ['project overview', '/project/atlas-0a1b2c3d', async (page) => {
    await page.locator('.timeline-milestone-row').first().waitFor();
  }],
  ['project sessions', '/project/atlas-0a1b2c3d', async (page) => {
    await page.getByRole('tab', { name: 'Sessions' }).click();
    await page.locator('.sessions-table tbody tr').first().waitFor();
  }],
  ['project charts', '/project/atlas-0a1b2c3d', async (page) => {
    await page.getByRole('tab', { name: 'Charts' }).click();
    await page.locator('.recharts-bar-rectangle').first().waitFor();
    await page.locator('.recharts-cartesian-axis-tick-value').first().waitFor();
  }],
  ['sessions', '/sessions?source=claude&tmin=1000', async (page) => {
    await page.locator('.sessions-table tbody tr').first().waitFor();
    await page.locator('.recharts-bar-rectangle').first().waitFor();
    await page.locator('.chart-legend-chip').first().waitFor();
    await page.locator('.recharts-cartesian-axis-tick-value').first().waitFor();
  }],
  ['settings', '/settings', async (page) => {
    await page.locator('.watcher-root-row').first().waitFor();
  }],
  ['settings with an update', '/settings', async (page) => {
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await page.locator('.update-status.available').waitFor();
  }, { 'plugin:updater|check': { ok: release } }],
  ['settings with failures', '/settings', async (page) => {
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await page.locator('.update-status.danger').waitFor();
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await page.locator('.scan-root-error').waitFor();
  }, {
    'plugin:updater|check': { err: 'signature did not verify' },
    save_settings: { err: { kind: 'invalidScanRoot', message: 'too broad', path: '/home/dev', reason: 'too broad' } },
  }],
  ['portfolio loading', '/', async (page) => {
    await page.locator('.project-card-skeleton').first().waitFor();
  }, { get_portfolio: held, get_portfolio_heatmap: held }],
];

describe.each(['light', 'dark'] as const)('text contrast in the %s scheme', (colorScheme) => {
  it.each(states)('%s', async (_name, path, ready, overrides) => {
    const { page } = await openApp(session, { path, answers: { ...answers, ...overrides }, colorScheme });
    await ready(page);
    // Hover and transition states settle before the colours are read.
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
    expect(await lowContrastTexts(page)).toEqual([]);
    await page.context().close();
  });
});
