// Which cached answers each change makes stale. The event subscription and the pages'
// mutations both go through here, so the whole map lives in one place.

import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { PORTFOLIO_HEATMAP_DAYS, queryKeys } from './query-keys';

async function invalidateAll(client: QueryClient, keys: readonly QueryKey[]): Promise<void> {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

/** The keys each application event makes stale. */
export const eventKeys = {
  /** "settings-changed", and `save_settings`; the watcher status lists the scan roots not on disk. */
  settingsChanged: (): QueryKey[] => [queryKeys.settings(), queryKeys.portfolio(), queryKeys.projectAll(), queryKeys.watcherStatus()],
  /** "daily_activity_updated". */
  dailyActivityUpdated: (): QueryKey[] => [queryKeys.portfolioHeatmap(PORTFOLIO_HEATMAP_DAYS)],
  /** "project:updated" for one project. */
  projectUpdated: (projectId: string): QueryKey[] => [
    queryKeys.portfolio(),
    queryKeys.project(projectId),
    queryKeys.portfolioHeatmapAll(),
  ],
  /** "session:new"; a session without a project touches no project's queries. */
  sessionWritten: (projectId: string | null): QueryKey[] => [
    queryKeys.portfolio(),
    queryKeys.globalSessionsAll(),
    queryKeys.globalChartsAll(),
    queryKeys.portfolioHeatmapAll(),
    ...(projectId == null ? [] : [queryKeys.projectSessionsAll(projectId), queryKeys.projectChartsAll(projectId)]),
  ],
  /** "watcher:status-changed". */
  watcherStatusChanged: (): QueryKey[] => [queryKeys.watcherStatus()],
};

/** Rounds of event invalidations start at least this far apart. */
export const EVENT_ROUND_SPACING_MS = 1000;

/**
 * Invalidations of the application events, coalesced: a round refetches its keys, and keys that
 * arrive while it runs wait for its end and go out together in the next round, each once. The
 * watcher sends one "project:updated" per project it stores and one "session:new" per session;
 * invalidated one by one, each event would abandon the portfolio read under way and start
 * another, and a scan of thousands of projects would queue thousands of whole-portfolio reads on
 * the native side, each answered long after the next one has replaced it. A round starts at
 * least `spacingMs` after the one before it, so that logs written all the time refetch the page
 * once a second rather than as fast as the reads come back; the first change after a quiet spell
 * goes out at once. Returns the end of the round that will carry the given keys.
 */
export function invalidationQueue(
  client: QueryClient,
  spacingMs: number = EVENT_ROUND_SPACING_MS,
): (keys: readonly QueryKey[]) => Promise<void> {
  const pending = new Map<string, QueryKey>();
  let round: Promise<void> | null = null;
  let lastStart = Number.NEGATIVE_INFINITY;
  const drain = async () => {
    try {
      while (pending.size > 0) {
        const wait = lastStart + spacingMs - Date.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        lastStart = Date.now();
        const keys = [...pending.values()];
        pending.clear();
        await invalidateAll(client, keys);
      }
    } finally {
      round = null;
    }
  };
  return (keys) => {
    for (const key of keys) pending.set(JSON.stringify(key), key);
    round ??= drain();
    return round;
  };
}

/** The invalidations after the user's own commands, each run at once and awaited by its page. */
export const invalidate = {
  /** After `save_settings`. */
  afterSettingsSaved: (client: QueryClient) => invalidateAll(client, eventKeys.settingsChanged()),

  /** After `scan_projects` and `rebuild_cache` succeed. */
  afterScan: (client: QueryClient) => invalidateAll(client, [queryKeys.portfolio()]),

  /** After `index_sessions` succeeds. */
  afterSessionIndex: (client: QueryClient) =>
    invalidateAll(client, [queryKeys.portfolio(), queryKeys.portfolioHeatmap(PORTFOLIO_HEATMAP_DAYS)]),

  /** After an update check, whatever came of it. */
  afterUpdateCheck: (client: QueryClient) => invalidateAll(client, [queryKeys.updateLastCheck()]),

  /** After `clear_session_index` succeeds. */
  afterSessionIndexCleared: (client: QueryClient) =>
    invalidateAll(client, [
      queryKeys.portfolio(),
      queryKeys.globalSessionsAll(),
      queryKeys.globalChartsAll(),
      queryKeys.projectAll(),
    ]),
};
