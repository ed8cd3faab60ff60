/** A short "time since" text for seconds since the epoch; computed at render, never ticking. */
export function formatRelativeTime(t: number | null | undefined, nowMs: number = Date.now()): string {
  if (t == null || t === 0) return 'No activity yet';
  const s = Math.max(0, Math.floor(nowMs / 1000) - t);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  const d = Math.floor(h / 24);
  if (d > 0) return `${d}d ago`;
  if (h > 0) return `${h}h ago`;
  if (m > 0) return `${m}m ago`;
  return 'Just now';
}

/** Milestone progress as shown: rounded half up, then held within 0..100. */
export function progressFigure(pct: number): number {
  const rounded = Math.floor(pct + 0.5);
  return Math.min(100, Math.max(0, Number.isFinite(rounded) ? rounded : 0));
}
