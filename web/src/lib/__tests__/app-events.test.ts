import { QueryClient, QueryObserver, type QueryKey } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, test, vi } from 'vitest';
import { installFixtureBridge } from '@/testing/fixture-bridge';
import { subscribeAppEvents } from '../app-events';
import { invalidate, invalidationQueue } from '../invalidation';
import { queryKeys } from '../query-keys';

const page = { sort: 'startedAt', direction: 'desc', page: 1, pageSize: 50 } as const;

// One cached answer per key family; each case names the ones it must make stale.
const KEYS: Record<string, QueryKey> = {
  bootStatus: queryKeys.bootStatus(),
  settings: queryKeys.settings(),
  watcherStatus: queryKeys.watcherStatus(),
  portfolio: queryKeys.portfolio(),
  heatmap90: queryKeys.portfolioHeatmap(90),
  heatmap30: queryKeys.portfolioHeatmap(30),
  projectA: queryKeys.project('a'),
  projectAMilestones: queryKeys.projectMilestones('a'),
  projectAPhasePanel: queryKeys.projectPhasePanel('a'),
  projectASessions: queryKeys.projectSessions('a', page),
  projectACharts: queryKeys.projectCharts('a', '30d'),
  projectB: queryKeys.project('b'),
  projectBSessions: queryKeys.projectSessions('b', page),
  globalSessions: queryKeys.globalSessions({ source: 'claude' }, { ...page, pageSize: 100 }),
  globalCharts: queryKeys.globalCharts({}),
};

const ALL_PROJECT_KEYS = [
  'projectA',
  'projectAMilestones',
  'projectAPhasePanel',
  'projectASessions',
  'projectACharts',
  'projectB',
  'projectBSessions',
];

let client: QueryClient;

function seed() {
  client = new QueryClient();
  for (const key of Object.values(KEYS)) client.setQueryData(key, 'answer');
}

function staleNames(): string[] {
  return Object.entries(KEYS)
    .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
    .map(([name]) => name)
    .sort();
}

async function settle() {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

describe('application events', () => {
  let unsubscribe: () => void;

  beforeEach(async () => {
    seed();
    installFixtureBridge({ answers: {} });
    unsubscribe = subscribeAppEvents(client);
    await settle();
  });

  afterEach(() => unsubscribe());

  test.each<[string, string, unknown, string[]]>([
    ['settings-changed', 'tagged record', { event: 'settingsChanged' }, ['settings', 'portfolio', ...ALL_PROJECT_KEYS, 'watcherStatus']],
    ['daily_activity_updated', 'no payload', undefined, ['heatmap90']],
    [
      'project:updated',
      'plain id',
      { id: 'a' },
      ['portfolio', 'projectA', 'projectAMilestones', 'projectAPhasePanel', 'projectASessions', 'projectACharts', 'heatmap90', 'heatmap30'],
    ],
    ['project:updated', 'tagged form (id inside data)', { event: 'projectUpdated', data: { id: 'a' } }, []],
    ['project:updated', 'numeric id', { id: 7 }, []],
    [
      'session:new',
      'with a project',
      { id: 'claude:1', projectId: 'a' },
      ['portfolio', 'globalSessions', 'globalCharts', 'heatmap90', 'heatmap30', 'projectASessions', 'projectACharts'],
    ],
    [
      'session:new',
      'without a project',
      { id: 'claude:1', projectId: null },
      ['portfolio', 'globalSessions', 'globalCharts', 'heatmap90', 'heatmap30'],
    ],
    ['watcher:status-changed', 'no payload', undefined, ['watcherStatus']],
    ['watcher:status-changed', 'tagged record', { event: 'watcher:status-changed' }, ['watcherStatus']],
    ['trayNavigate', 'a route', { event: 'trayNavigate', data: { route: '/settings' } }, []],
  ])('%s (%s) makes exactly its keys stale', async (event, _form, payload, expected) => {
    window.__KELPA_FIXTURE__!.emit(event, payload);
    await settle();
    expect(staleNames()).toEqual([...expected].sort());
  });

  it('listens to the six events and stops listening on clean-up', () => {
    const events = ['settings-changed', 'daily_activity_updated', 'project:updated', 'session:new', 'watcher:status-changed', 'trayNavigate'];
    expect(events.map((e) => window.__KELPA_FIXTURE__!.listenerCount(e))).toEqual([1, 1, 1, 1, 1, 1]);
    unsubscribe();
    expect(events.map((e) => window.__KELPA_FIXTURE__!.listenerCount(e))).toEqual([0, 0, 0, 0, 0, 0]);
  });
});

describe('application events outside the desktop window', () => {
  it('registers nothing and returns a harmless clean-up', () => {
    seed();
    const unsubscribe = subscribeAppEvents(client);
    expect(() => unsubscribe()).not.toThrow();
  });
});

describe("invalidations after the user's own commands", () => {
  test.each<[string, (c: QueryClient) => Promise<void>, string[]]>([
    ['save_settings', invalidate.afterSettingsSaved, ['settings', 'portfolio', ...ALL_PROJECT_KEYS, 'watcherStatus']],
    ['scan_projects / rebuild_cache', invalidate.afterScan, ['portfolio']],
    ['index_sessions', invalidate.afterSessionIndex, ['portfolio', 'heatmap90']],
    ['clear_session_index', invalidate.afterSessionIndexCleared, ['portfolio', 'globalSessions', 'globalCharts', ...ALL_PROJECT_KEYS]],
  ])('%s', async (_cmd, run, expected) => {
    seed();
    await run(client);
    expect(staleNames()).toEqual([...expected].sort());
  });
});

describe('invalidationQueue', () => {
  it('keeps one round in flight and sends a burst that arrives meanwhile in one more round', async () => {
    const queue = new QueryClient();
    let reads = 0;
    let answer: (() => void) | undefined;
    const observer = new QueryObserver(queue, {
      queryKey: queryKeys.portfolio(),
      queryFn: () =>
        new Promise<number>((resolve) => {
          reads++;
          answer = () => resolve(reads);
        }),
    });
    const stop = observer.subscribe(() => {});
    await settle();
    answer!();
    await settle();
    expect(reads).toBe(1);

    const refetch = invalidationQueue(queue, 0);
    for (let i = 0; i < 20; i++) void refetch([queryKeys.portfolio(), queryKeys.project(`p-${i}`)]);
    await settle();
    expect(reads).toBe(2);
    answer!();
    await settle();
    expect(reads).toBe(3);
    answer!();
    await settle();
    expect(reads).toBe(3);
    stop();
  });

  it('starts its rounds a second apart however fast the events come, the first at once', async () => {
    vi.useFakeTimers();
    try {
      const queue = new QueryClient();
      let reads = 0;
      const observer = new QueryObserver(queue, { queryKey: queryKeys.portfolio(), queryFn: async () => ++reads });
      const stop = observer.subscribe(() => {});
      await vi.advanceTimersByTimeAsync(0);
      expect(reads).toBe(1);

      const refetch = invalidationQueue(queue);
      void refetch([queryKeys.portfolio()]);
      await vi.advanceTimersByTimeAsync(0);
      expect(reads).toBe(2);
      for (let i = 0; i < 10; i++) {
        void refetch([queryKeys.portfolio()]);
        await vi.advanceTimersByTimeAsync(50);
      }
      expect(reads).toBe(2);
      await vi.advanceTimersByTimeAsync(600);
      expect(reads).toBe(3);
      await vi.advanceTimersByTimeAsync(2000);
      expect(reads).toBe(3);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });
});
