// Row formats of the session table.

import type { SessionSort, SessionSource } from '@/lib/types';

export type SessionTableColumn = { key: SessionSort; heading: string; numeric: boolean };

export const SESSION_TABLE_COLUMNS: readonly SessionTableColumn[] = [
  { key: 'startedAt', heading: 'Date', numeric: false },
  { key: 'source', heading: 'Source', numeric: false },
  { key: 'durationMs', heading: 'Duration', numeric: true },
  { key: 'messageCount', heading: 'Messages', numeric: true },
  { key: 'tokensIn', heading: 'Tokens In', numeric: true },
  { key: 'tokensOut', heading: 'Tokens Out', numeric: true },
];

const dateFormat = new Intl.DateTimeFormat(undefined, {
  month: 'short',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

/** Local month, day, hour and minute; no year, no seconds. */
export function formatSessionDate(ms: number | null): string {
  return ms == null ? 'Unknown' : dateFormat.format(new Date(ms));
}

/**
 * Seconds below a minute ("42s"), whole minutes below an hour ("59m"), else hours and the
 * remaining minutes ("2h 5m", "1h"). A short session is not shown as lasting no time.
 */
export function formatSessionDuration(ms: number | null): string {
  if (ms == null) return 'Unknown';
  const s = Math.max(0, Math.round(ms / 1_000));
  if (s < 60) return `${s}s`;
  const m = Math.max(1, Math.round(ms / 60_000));
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h}h` : `${h}h ${r}m`;
}

export function sourceBadgeLabel(source: SessionSource | string): string {
  return source === 'claude' ? 'Claude' : 'Codex';
}
