// The one command client: every call to the native side goes through `invokeCommand`.
// Failures pass through unchanged: an `AppError` object (or the bridge's own refusal text)
// from the native side, or an Error when the bridge itself is missing.

import { isDesktopWindow, requireBridge } from './bridge';
import type {
  AppSettings,
  BootStatus,
  ChartRange,
  GlobalChartDataDto,
  GlobalSessionFilters,
  GlobalSessionsPageDto,
  PortfolioDto,
  PortfolioHeatmapDayDto,
  ProjectChartDataDto,
  ProjectDetailDto,
  ProjectMilestoneDto,
  ProjectPhasePanelDto,
  ProjectSessionsPageDto,
  ScanEvent,
  ScanSummary,
  SessionIndexClearSummary,
  SessionIndexEvent,
  SessionIndexSummary,
  SessionPageQuery,
  SettingsInput,
  UpdateDownloadEvent,
  UpdateInfo,
  UpdateLastCheck,
  WatcherStatus,
} from './types';

export async function invokeCommand<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = requireBridge(cmd);
  return (await bridge.invoke(cmd, args)) as T;
}

/**
 * Runs a command with a fresh progress channel under "onEvent"; `onMessage` sees every message
 * in the order the native side sent it. Resolves with the command's own result. The channel is
 * released when the command settles, so a finished run keeps neither it nor its handler.
 */
export async function invokeWithChannel<T, M>(
  cmd: string,
  onMessage: (message: M) => void,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = requireBridge(cmd);
  const channel = new bridge.Channel<M>();
  channel.onmessage = onMessage;
  try {
    return (await bridge.invoke(cmd, { ...args, onEvent: channel })) as T;
  } finally {
    channel.onmessage = () => {};
    channel.release?.();
  }
}

// --- application commands ----------------------------------------------------------------

export const getBootStatus = () => invokeCommand<BootStatus>('get_boot_status');
export const getSettings = () => invokeCommand<AppSettings>('get_settings');
export const saveSettings = (input: SettingsInput) => invokeCommand<AppSettings>('save_settings', { input });
export const getWatcherStatus = () => invokeCommand<WatcherStatus>('get_watcher_status');

export const scanProjects = (onMessage: (message: ScanEvent) => void) =>
  invokeWithChannel<ScanSummary, ScanEvent>('scan_projects', onMessage);
export const rebuildCache = (onMessage: (message: ScanEvent) => void) =>
  invokeWithChannel<ScanSummary, ScanEvent>('rebuild_cache', onMessage);
export const indexSessions = (onMessage: (message: SessionIndexEvent) => void) =>
  invokeWithChannel<SessionIndexSummary, SessionIndexEvent>('index_sessions', onMessage);
export const clearSessionIndex = () => invokeCommand<SessionIndexClearSummary>('clear_session_index');

export const getPortfolio = () => invokeCommand<PortfolioDto>('get_portfolio');
export const getPortfolioHeatmap = (days: number) =>
  invokeCommand<PortfolioHeatmapDayDto[]>('get_portfolio_heatmap', { days });

export const getProject = (projectId: string) => invokeCommand<ProjectDetailDto>('get_project', { projectId });
export const getProjectMilestones = (projectId: string) =>
  invokeCommand<ProjectMilestoneDto[]>('get_project_milestones', { projectId });
export const getProjectPhasePanel = (projectId: string) =>
  invokeCommand<ProjectPhasePanelDto>('get_project_phase_panel', { projectId });
export const listProjectSessions = (projectId: string, query: SessionPageQuery) =>
  invokeCommand<ProjectSessionsPageDto>('list_project_sessions', {
    projectId,
    sort: query.sort,
    direction: query.direction,
    page: query.page,
    pageSize: query.pageSize,
  });
export const getProjectChartData = (projectId: string, range: ChartRange) =>
  invokeCommand<ProjectChartDataDto>('get_project_chart_data', { projectId, range });

export const listGlobalSessions = (filters: GlobalSessionFilters, query: SessionPageQuery) =>
  invokeCommand<GlobalSessionsPageDto>('list_global_sessions', {
    filters,
    sort: query.sort,
    direction: query.direction,
    page: query.page,
    pageSize: query.pageSize,
  });
export const getGlobalChartData = (filters: GlobalSessionFilters) =>
  invokeCommand<GlobalChartDataDto>('get_global_chart_data', { filters });

// --- framework services ------------------------------------------------------------------

export const writeClipboardText = (text: string) => invokeCommand<null>('plugin:clipboard|write_text', { text });
export const openUrl = (url: string) => invokeCommand<null>('plugin:opener|open_url', { url });
export const revealItemInDir = (path: string) =>
  invokeCommand<null>('plugin:opener|reveal_item_in_dir', { paths: [path] });
export const getAppVersion = () => invokeCommand<string>('plugin:app|version');
/** The running version; null outside the desktop window or when the host cannot tell. */
export async function readAppVersion(): Promise<string | null> {
  if (!isDesktopWindow()) return null;
  try {
    return await getAppVersion();
  } catch {
    return null;
  }
}
export const restartApp = () => invokeCommand<never>('plugin:process|restart');
export const checkForUpdate = () => invokeCommand<UpdateInfo | null>('plugin:updater|check');
/** The last check's time and outcome; null before any, outside the desktop window or when the host cannot tell. */
export async function readUpdateLastCheck(): Promise<UpdateLastCheck | null> {
  if (!isDesktopWindow()) return null;
  try {
    return await invokeCommand<UpdateLastCheck | null>('plugin:updater|last_check');
  } catch {
    return null;
  }
}
export const downloadAndInstallUpdate = (onMessage: (message: UpdateDownloadEvent) => void) =>
  invokeWithChannel<null, UpdateDownloadEvent>('plugin:updater|download_and_install', onMessage);
