// Subscribes to the application events and turns each into the invalidations (or the tray
// navigation) it stands for. Outside the desktop window nothing is registered.

import type { QueryClient } from '@tanstack/react-query';
import { isDesktopWindow } from './bridge';
import { eventKeys, invalidationQueue } from './invalidation';
import { navigateToTrayRoute, trayRouteOf } from './tray-navigation';

function textMember(payload: unknown, key: string): string | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const value = (payload as Record<string, unknown>)[key];
  return typeof value === 'string' ? value : null;
}

export function appEventReactions(client: QueryClient): Record<string, (payload: unknown) => Promise<void> | void> {
  const refetch = invalidationQueue(client);
  return {
    'settings-changed': () => refetch(eventKeys.settingsChanged()),
    daily_activity_updated: () => refetch(eventKeys.dailyActivityUpdated()),
    'project:updated': (payload) => {
      const id = textMember(payload, 'id');
      return id == null ? undefined : refetch(eventKeys.projectUpdated(id));
    },
    'session:new': (payload) => refetch(eventKeys.sessionWritten(textMember(payload, 'projectId'))),
    'watcher:status-changed': () => refetch(eventKeys.watcherStatusChanged()),
    trayNavigate: (payload) => navigateToTrayRoute(trayRouteOf(payload)),
  };
}

/** Starts the six listeners; the returned step stops each as soon as its registration is done. */
export function subscribeAppEvents(client: QueryClient): () => void {
  const bridge = window.__KELPA__;
  if (!isDesktopWindow() || bridge == null) return () => {};

  let stopped = false;
  const unlisteners: (() => void)[] = [];
  for (const [event, react] of Object.entries(appEventReactions(client))) {
    bridge
      .listen(event, (payload) => {
        void Promise.resolve(react(payload)).catch(() => {});
      })
      .then(
        (unlisten) => (stopped ? unlisten() : unlisteners.push(unlisten)),
        () => {},
      );
  }
  return () => {
    stopped = true;
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };
}
