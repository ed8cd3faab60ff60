// Which cached answers each change makes stale. The event subscription and the pages'
// mutations both go through here, so the whole map lives in one place.

import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { PORTFOLIO_HEATMAP_DAYS, queryKeys } from './query-keys';

async function invalidateAll(client: QueryClient, keys: QueryKey[]): Promise<void> {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

export const invalidate = {
  /** After `save_settings` and on "settings-changed". */
  afterSettingsSaved: (client: QueryClient) =>
    invalidateAll(client, [queryKeys.settings(), queryKeys.portfolio(), queryKeys.projectAll()]),

  /** On "daily_activity_updated". */
  afterDailyActivityUpdated: (client: QueryClient) =>
    invalidateAll(client, [queryKeys.portfolioHeatmap(PORTFOLIO_HEATMAP_DAYS)]),

  /** On "project:updated" for one project. */
  afterProjectUpdated: (client: QueryClient, projectId: string) =>
    invalidateAll(client, [queryKeys.portfolio(), queryKeys.project(projectId), queryKeys.portfolioHeatmapAll()]),

  /** On "session:new"; a session without a project touches no project's queries. */
  afterSessionWritten: (client: QueryClient, projectId: string | null) =>
    invalidateAll(client, [
      queryKeys.portfolio(),
      queryKeys.globalSessionsAll(),
      queryKeys.globalChartsAll(),
      queryKeys.portfolioHeatmapAll(),
      ...(projectId == null ? [] : [queryKeys.projectSessionsAll(projectId), queryKeys.projectChartsAll(projectId)]),
    ]),

  /** On "watcher:status-changed". */
  afterWatcherStatusChanged: (client: QueryClient) => invalidateAll(client, [queryKeys.watcherStatus()]),

  /** After `scan_projects` and `rebuild_cache` succeed. */
  afterScan: (client: QueryClient) => invalidateAll(client, [queryKeys.portfolio()]),

  /** After `index_sessions` succeeds. */
  afterSessionIndex: (client: QueryClient) =>
    invalidateAll(client, [queryKeys.portfolio(), queryKeys.portfolioHeatmap(PORTFOLIO_HEATMAP_DAYS)]),

  /** After `clear_session_index` succeeds. */
  afterSessionIndexCleared: (client: QueryClient) =>
    invalidateAll(client, [
      queryKeys.portfolio(),
      queryKeys.globalSessionsAll(),
      queryKeys.globalChartsAll(),
      queryKeys.projectAll(),
    ]),
};
