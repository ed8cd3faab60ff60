// Shapes of the native commands' arguments, results, progress messages and failures.
// Result keys are camel case, except `SessionIndexSummary` and the progress messages' data.

export type BootStatus = {
  appDataDir: string;
  cachePath: string;
  cacheReady: boolean;
  walEnabled: boolean;
  migrationsApplied: number;
  settingsInitialized: boolean;
};

export type TrayBarSort = 'name' | 'progress' | 'recent_activity';
export type GlobalSessionsRange = '7d' | '30d' | '90d' | 'all';

export type AppSettings = {
  scanRoots: string[];
  hiddenProjectIds: string[];
  trayHiddenProjectIds: string[];
  autostartEnabled: boolean;
  trayBarMaxProjects: number;
  trayBarSort: TrayBarSort;
  globalSessionsDefaultRange: GlobalSessionsRange;
};

/** `save_settings` always receives the whole record: all seven keys. */
export type SettingsInput = AppSettings;

export type AppErrorKind = 'store' | 'settings' | 'io' | 'invalidScanRoot';

/** The rejected value of a failed command: a plain object, not an exception. */
export type AppError =
  | { kind: 'store' | 'settings' | 'io'; message: string }
  | { kind: 'invalidScanRoot'; message: string; path: string; reason: string };

// --- progress messages -------------------------------------------------------------------

export type ScanEvent =
  | { event: 'started'; data: { root_count: number } }
  | { event: 'rootStarted'; data: { root_path: string } }
  | {
      event: 'projectFound';
      /** `projects_total`: the planning folders the run's walks have found so far. */
      data: { project_id: string; project_name: string; root_path: string; projects_total?: number };
    }
  | { event: 'projectParsed'; data: { project_id: string; project_name: string } }
  | {
      event: 'projectParseError';
      /** `file_path`: the planning folder; `message`: a fixed text; the `issue_` keys: the first issue found. */
      data: {
        project_id: string;
        project_name: string;
        file_path: string;
        message: string;
        issue_file_path?: string;
        issue_kind?: string;
        issue_message?: string;
      };
    }
  | { event: 'finished'; data: { discovered_count: number; parsed_count: number; error_count: number } };

export type TaggedAppEvent = { event: string; data?: Record<string, unknown> };

export type SessionSource = 'claude' | 'codex';

export type SessionIndexEvent =
  | { event: 'app'; data: TaggedAppEvent }
  | { event: 'started'; data: { root_count: number } }
  /** `file_count`: the logs found under the folder. */
  | { event: 'sourceStarted'; data: { source: SessionSource; root_path: string; file_count?: number } }
  | {
      event: 'fileIndexed';
      data: { source: SessionSource; source_path: string; sessions_persisted: number; live_partial: boolean };
    }
  | { event: 'fileIndexError'; data: { source: SessionSource; source_path: string; message: string } }
  | {
      event: 'finished';
      data: { files_processed: number; sessions_persisted: number; unmatched_count: number; error_count: number };
    };

export type ScanSummary = { discoveredCount: number; parsedCount: number; errorCount: number };

export type SessionIndexSummary = {
  root_count: number;
  files_processed: number;
  sessions_persisted: number;
  unmatched_count: number;
  error_count: number;
};

export type SessionIndexClearSummary = { sessionsCleared: number; indexStatesCleared: number };

// --- portfolio ---------------------------------------------------------------------------

export type PortfolioStatsDto = {
  projectsTracked: number;
  activeMilestones: number;
  sessionsToday: number;
  tokensToday: number;
};

export type SessionSparklineDayDto = { date: string; count: number };

export type PortfolioProjectCardDto = {
  id: string;
  name: string;
  rootPath: string;
  planningPath: string;
  currentMilestoneName: string | null;
  currentPhaseNumber: string | null;
  currentPhaseName: string | null;
  milestoneProgressPct: number;
  nextCommand: string;
  parseError: string | null;
  lastActivityAt: number | null;
  lastScannedAt: number;
  sessionSparkline7d: SessionSparklineDayDto[];
  sessionsLast7d: number;
};

export type HiddenProjectDto = { id: string; name: string; rootPath: string; nextCommand: string };

export type RecentUnmatchedSessionDto = {
  id: string;
  source: SessionSource;
  sourcePath: string;
  startedAt: number | null;
};

export type UnmatchedSessionsDto = {
  count: number;
  label: string;
  claudeCount: number;
  codexCount: number;
  recent: RecentUnmatchedSessionDto[];
};

export type PortfolioDto = {
  stats: PortfolioStatsDto;
  projects: PortfolioProjectCardDto[];
  hiddenProjects: HiddenProjectDto[];
  unmatchedSessions: UnmatchedSessionsDto;
};

export type PortfolioHeatmapDayDto = {
  date: string;
  sessionCount: number;
  tokenTotal: number;
  topProjectId: string | null;
  topProjectName: string | null;
};

// --- project -----------------------------------------------------------------------------

/** A planning file the last scan could not read or parse. */
export type ParseIssueDto = { filePath: string; kind: string; message: string };

export type ProjectDetailDto = {
  id: string;
  name: string;
  rootPath: string;
  planningPath: string;
  currentMilestoneName: string | null;
  currentPhaseNumber: string | null;
  currentPhaseName: string | null;
  milestoneProgressPct: number;
  nextCommand: string;
  parseError: string | null;
  lastActivityAt: number | null;
  lastScannedAt: number;
  /** The stored issues of the project's last scan, in the order found. */
  parseIssues: ParseIssueDto[];
};

export type ProjectMilestonePhaseDto = {
  number: string;
  name: string | null;
  isCurrent: boolean;
  completedAt: number | null;
  completedPlanCount: number;
  totalPlanCount: number;
  state: PhaseState;
};

/** Whether a phase is done, being worked on, or still ahead. */
export type PhaseState = 'done' | 'current' | 'ahead';

export type ProjectMilestoneDto = {
  name: string | null;
  progressPct: number;
  phaseCount: number;
  completedPhaseCount: number;
  isCurrent: boolean;
  phases: ProjectMilestonePhaseDto[];
};

export type ProjectPlanItemDto = {
  planPath: string;
  ord: number;
  text: string;
  checked: boolean;
  lineNo: number;
};

export type ProjectPhasePanelDto = {
  phaseNumber: string | null;
  phaseName: string | null;
  planPath: string | null;
  statePath: string;
  stateExcerpt: string | null;
  /** The excerpt rendered from markdown by the native side; raw HTML in STATE.md arrives as text. */
  stateExcerptHtml: string | null;
  /** Whether STATE.md and the plan file are on disk now: only those are offered to open. */
  stateFileExists: boolean;
  planFileExists: boolean;
  completedItemCount: number;
  totalItemCount: number;
  completedPlanCount: number;
  totalPlanCount: number;
  items: ProjectPlanItemDto[];
};

export type SessionSort = 'source' | 'startedAt' | 'tokensIn' | 'tokensOut' | 'durationMs' | 'tokenTotal' | 'messageCount';
export type SortDirection = 'asc' | 'desc';
export type ChartRange = '7d' | '30d' | '90d' | 'all';

export type SessionPageQuery = {
  sort: SessionSort;
  direction: SortDirection;
  page: number;
  pageSize: number;
};

/** The members every session row carries, in the project list and the global browser alike. */
export type SessionRowDto = {
  id: string;
  source: SessionSource;
  sourcePath: string;
  startedAt: number | null;
  endedAt: number | null;
  durationMs: number | null;
  messageCount: number;
  tokensIn: number;
  tokensOut: number;
  tokenTotal: number;
  model: string | null;
};

/** One page of a sorted session list: the rows asked for and the count of all that match. */
export type SessionsPageDto<Row extends SessionRowDto> = {
  rows: Row[];
  total: number;
  page: number;
  pageSize: number;
};

export type ProjectSessionRowDto = SessionRowDto;

export type ProjectSessionsPageDto = SessionsPageDto<ProjectSessionRowDto>;

export type ProjectChartDataDto = {
  sessionsPerDay: { date: string; count: number }[];
  tokensPerDay: { date: string; tokens: number }[];
  averageDurationPerDay: { date: string; averageDurationMs: number }[];
  milestoneVelocity: { week: string; completedPlans: number }[];
};

// --- global sessions ---------------------------------------------------------------------

/** Every member optional; null or absent means no bound. */
export type GlobalSessionFilters = {
  source?: SessionSource | null;
  projectId?: string | null;
  startedAfter?: number | null;
  startedBefore?: number | null;
  durationMinMs?: number | null;
  durationMaxMs?: number | null;
  tokensMin?: number | null;
  tokensMax?: number | null;
  unmatchedOnly?: boolean | null;
};

/** A project row plus its project; both null for a session that belongs to no project. */
export type GlobalSessionRowDto = SessionRowDto & {
  projectId: string | null;
  projectName: string | null;
};

export type GlobalSessionsPageDto = SessionsPageDto<GlobalSessionRowDto>;

export type GlobalChartDataDto = {
  sessionsPerDayBySource: { date: string; claude: number; codex: number }[];
  tokensPerDayByProject: { date: string; projectId: string | null; projectName: string; tokens: number }[];
  timeOfDayHistogram: { hour: number; count: number }[];
  dayOfWeekDistribution: { day: number; count: number }[];
};

// --- watcher -----------------------------------------------------------------------------

export type WatcherReasonCategory = 'permission' | 'watchLimit' | 'filesystem' | 'unknown';

export type WatcherRootStatus = {
  root: string;
  mode: 'native' | 'polling';
  reasonCategory?: WatcherReasonCategory;
  reason?: string;
  fixHint?: string;
  pollingIntervalSeconds?: number;
  retryEnabled: boolean;
};

/** A scan root of the settings that is not on disk: as the settings hold it, and expanded. */
export type MissingScanRoot = { root: string; path: string };

export type WatcherStatus = {
  roots: WatcherRootStatus[];
  /** Scan roots that do not exist now; each is walked, and its projects watched, once it does. */
  missingScanRoots?: MissingScanRoot[];
};

// --- updater -----------------------------------------------------------------------------

/** What the updater's last check of this run found; null before the first. */
export type UpdateLastCheck = {
  checkedAt: number;
  outcome: 'upToDate' | 'available' | 'failed';
  version?: string;
  message?: string;
};

export type UpdateInfo = { version: string; currentVersion: string; date?: string | null; body?: string | null };

export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: undefined };
