// Builders for the commands' answers, with overrides, and a default answer for every command.

import type {
  AppSettings,
  BootStatus,
  GlobalChartDataDto,
  GlobalSessionsPageDto,
  HiddenProjectDto,
  PortfolioDto,
  PortfolioHeatmapDayDto,
  PortfolioProjectCardDto,
  ProjectChartDataDto,
  ProjectDetailDto,
  ProjectPhasePanelDto,
  ProjectSessionsPageDto,
  ScanSummary,
  SessionIndexSummary,
  WatcherStatus,
} from '@/lib/types';
import type { FixtureAnswer } from './fixture-bridge';

export const DAY_MS = 86_400_000;

export function bootStatus(overrides: Partial<BootStatus> = {}): BootStatus {
  return {
    appDataDir: '/home/dev/.local/share/com.vorlane.kelpa-dashboard',
    cachePath: '/home/dev/.local/share/com.vorlane.kelpa-dashboard/cache.db',
    cacheReady: true,
    walEnabled: true,
    migrationsApplied: 7,
    settingsInitialized: true,
    ...overrides,
  };
}

export function settings(overrides: Partial<AppSettings> = {}): AppSettings {
  return {
    scanRoots: ['~/Documents'],
    hiddenProjectIds: [],
    trayHiddenProjectIds: [],
    autostartEnabled: false,
    trayBarMaxProjects: 8,
    trayBarSort: 'recent_activity',
    globalSessionsDefaultRange: '7d',
    ...overrides,
  };
}

/** Seven UTC days ending with the day of `nowMs`, oldest first. */
export function sparkline(counts: number[], nowMs = Date.now()) {
  const today = Math.floor(nowMs / DAY_MS) * DAY_MS;
  return counts.map((count, i) => ({ date: String(today - (counts.length - 1 - i) * DAY_MS), count }));
}

export function projectCard(overrides: Partial<PortfolioProjectCardDto> = {}): PortfolioProjectCardDto {
  const counts = [0, 1, 0, 2, 0, 0, 1];
  return {
    id: 'alpha-1a2b3c4d',
    name: 'alpha',
    rootPath: '/home/dev/Documents/alpha',
    planningPath: '/home/dev/Documents/alpha/.planning',
    currentMilestoneName: 'v1.0 Foundations',
    currentPhaseNumber: '2',
    currentPhaseName: 'Core parser',
    milestoneProgressPct: 40,
    nextCommand: '/kelpa-execute-phase 2',
    parseError: null,
    lastActivityAt: null,
    lastScannedAt: Math.floor(Date.now() / 1000) - 120,
    sessionSparkline7d: sparkline(counts),
    sessionsLast7d: counts.reduce((a, b) => a + b, 0),
    ...overrides,
  };
}

export function hiddenProject(overrides: Partial<HiddenProjectDto> = {}): HiddenProjectDto {
  return {
    id: 'hidden-9f8e7d6c',
    name: 'old-experiments',
    rootPath: '/home/dev/Documents/old-experiments',
    nextCommand: '/kelpa-next',
    ...overrides,
  };
}

/** Three unmatched sessions, two of Claude and one of Codex, of which `recent` lists the latest. */
export function unmatchedSessions(recent: PortfolioDto['unmatchedSessions']['recent']): PortfolioDto['unmatchedSessions'] {
  return { count: 3, label: '3 unmatched sessions', claudeCount: 2, codexCount: 1, recent };
}

export function portfolio(overrides: Partial<PortfolioDto> = {}): PortfolioDto {
  const projects = overrides.projects ?? [projectCard()];
  return {
    stats: {
      projectsTracked: projects.length,
      activeMilestones: projects.filter((p) => p.currentMilestoneName != null).length,
      sessionsToday: 0,
      tokensToday: 0,
    },
    projects,
    hiddenProjects: [],
    unmatchedSessions: { count: 0, label: 'No unmatched sessions', claudeCount: 0, codexCount: 0, recent: [] },
    ...overrides,
  };
}

export function heatmapDay(overrides: Partial<PortfolioHeatmapDayDto> = {}): PortfolioHeatmapDayDto {
  return { date: '2026-01-01', sessionCount: 0, tokenTotal: 0, topProjectId: null, topProjectName: null, ...overrides };
}

export function projectDetail(overrides: Partial<ProjectDetailDto> = {}): ProjectDetailDto {
  const card = projectCard();
  return {
    id: card.id,
    name: card.name,
    rootPath: card.rootPath,
    planningPath: card.planningPath,
    currentMilestoneName: card.currentMilestoneName,
    currentPhaseNumber: card.currentPhaseNumber,
    currentPhaseName: card.currentPhaseName,
    milestoneProgressPct: card.milestoneProgressPct,
    nextCommand: card.nextCommand,
    parseError: null,
    lastActivityAt: null,
    lastScannedAt: card.lastScannedAt,
    parseIssues: [],
    ...overrides,
  };
}

export function phasePanel(overrides: Partial<ProjectPhasePanelDto> = {}): ProjectPhasePanelDto {
  return {
    phaseNumber: '2',
    phaseName: 'Core parser',
    planPath: null,
    statePath: '/home/dev/Documents/alpha/.planning/STATE.md',
    stateExcerpt: null,
    stateExcerptHtml: null,
    stateFileExists: true,
    planFileExists: true,
    completedItemCount: 0,
    totalItemCount: 0,
    completedPlanCount: 0,
    totalPlanCount: 0,
    items: [],
    ...overrides,
  };
}

export const emptyProjectSessions = (): ProjectSessionsPageDto => ({ rows: [], total: 0, page: 1, pageSize: 50 });
export const emptyProjectCharts = (): ProjectChartDataDto => ({
  sessionsPerDay: [],
  tokensPerDay: [],
  averageDurationPerDay: [],
  milestoneVelocity: [],
});
export const emptyGlobalSessions = (): GlobalSessionsPageDto => ({ rows: [], total: 0, page: 1, pageSize: 100 });
export const emptyGlobalCharts = (): GlobalChartDataDto => ({
  sessionsPerDayBySource: [],
  tokensPerDayByProject: [],
  timeOfDayHistogram: Array.from({ length: 24 }, (_, hour) => ({ hour, count: 0 })),
  dayOfWeekDistribution: Array.from({ length: 7 }, (_, day) => ({ day, count: 0 })),
});
export const watcherStatus = (overrides: Partial<WatcherStatus> = {}): WatcherStatus => ({ roots: [], ...overrides });

export function scanSummary(overrides: Partial<ScanSummary> = {}): ScanSummary {
  return { discoveredCount: 1, parsedCount: 1, errorCount: 0, ...overrides };
}

export function indexSummary(overrides: Partial<SessionIndexSummary> = {}): SessionIndexSummary {
  return { root_count: 2, files_processed: 0, sessions_persisted: 0, unmatched_count: 0, error_count: 0, ...overrides };
}

/** A scan run that reports `started` and `finished` around the given messages. */
export function scanRun(summary: ScanSummary = scanSummary(), between: unknown[] = []): FixtureAnswer {
  return {
    steps: [
      { message: { event: 'started', data: { root_count: 1 } } },
      ...between.map((message) => ({ message })),
      {
        message: {
          event: 'finished',
          data: {
            discovered_count: summary.discoveredCount,
            parsed_count: summary.parsedCount,
            error_count: summary.errorCount,
          },
        },
      },
      { ok: summary },
    ],
  };
}

/** A canned answer for every command, the portfolio holding one project. */
export function defaultAnswers(): Record<string, FixtureAnswer> {
  return {
    get_boot_status: { ok: bootStatus() },
    get_settings: { ok: settings() },
    save_settings: { ok: settings() },
    get_watcher_status: { ok: watcherStatus() },
    scan_projects: scanRun(),
    rebuild_cache: scanRun(),
    index_sessions: {
      steps: [
        { message: { event: 'started', data: { root_count: 2 } } },
        { message: { event: 'finished', data: { files_processed: 0, sessions_persisted: 0, unmatched_count: 0, error_count: 0 } } },
        { ok: indexSummary() },
      ],
    },
    clear_session_index: { ok: { sessionsCleared: 0, indexStatesCleared: 0 } },
    get_portfolio: { ok: portfolio() },
    get_portfolio_heatmap: { ok: [] },
    get_project: { ok: projectDetail() },
    get_project_milestones: { ok: [] },
    get_project_phase_panel: { ok: phasePanel() },
    list_project_sessions: { ok: emptyProjectSessions() },
    get_project_chart_data: { ok: emptyProjectCharts() },
    list_global_sessions: { ok: emptyGlobalSessions() },
    get_global_chart_data: { ok: emptyGlobalCharts() },
    'plugin:clipboard|write_text': { ok: null },
    'plugin:opener|open_url': { ok: null },
    'plugin:opener|reveal_item_in_dir': { ok: null },
    'plugin:app|version': { ok: '0.1.0' },
    'plugin:updater|check': { ok: null },
    'plugin:updater|last_check': { ok: null },
    'plugin:updater|download_and_install': {
      steps: [
        { message: { event: 'Started', data: { contentLength: 2048 } } },
        { message: { event: 'Progress', data: { chunkLength: 2048 } } },
        { message: { event: 'Finished' } },
        { ok: null },
      ],
    },
    // The real restart never answers: the process is replaced.
    'plugin:process|restart': { steps: [] },
  };
}
