import type { MissingScanRoot, WatcherRootStatus, WatcherStatus } from '@/lib/types';

export function watcherCategoryLabel(category: unknown): string {
  switch (category) {
    case 'permission':
      return 'Permission denied';
    case 'watchLimit':
      return 'System watch limit reached';
    case 'filesystem':
      return 'Filesystem does not support native watching';
    default:
      return 'Native watcher unavailable';
  }
}

export function polledRoots(status: WatcherStatus | null | undefined): WatcherRootStatus[] {
  return (status?.roots ?? []).filter((root) => root.mode === 'polling');
}

export const DEFAULT_POLLING_SECONDS = 60;

export const MISSING_ROOT_TEXT = 'This folder does not exist; it will be watched once it does.';

export function missingScanRoots(status: WatcherStatus | null | undefined): MissingScanRoot[] {
  return status?.missingScanRoots ?? [];
}
