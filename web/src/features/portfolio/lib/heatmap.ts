// Lays out the 90-day activity grid: one column per week (Sunday on top), local calendar days.

import { formatCount, shownName } from '@/lib/format';
import type { PortfolioHeatmapDayDto } from '@/lib/types';

export const HEATMAP_DAYS = 90;
export const CELL_PITCH = 12;
export const CELL_SIZE = 10;
export const LABEL_COLUMN_WIDTH = 30;
export const LABEL_ROW_HEIGHT = 14;
// The label row and seven rows of days, nothing below them.
export const DRAWING_HEIGHT = LABEL_ROW_HEIGHT + 7 * CELL_PITCH;

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAY_LABELS: Record<number, string> = { 1: 'Mon', 3: 'Wed', 5: 'Fri' };

export type HeatmapDay = { date: string; count: number; tokenTotal: number; topProjectName: string | null };

export type HeatmapCell = {
  date: string;
  column: number;
  row: number;
  x: number;
  y: number;
  level: number;
  title: string;
};

export type HeatmapLabel = { text: string; x: number; y: number };

export type HeatmapGrid = {
  columns: number;
  width: number;
  height: number;
  /** The levels and the sessions a day each stands for, for the colour scale. */
  scale: HeatmapScaleStep[];
  cells: HeatmapCell[];
  monthLabels: HeatmapLabel[];
  weekdayLabels: HeatmapLabel[];
};

export function toHeatmapDay(entry: PortfolioHeatmapDayDto): HeatmapDay {
  return { date: entry.date, count: entry.sessionCount, tokenTotal: entry.tokenTotal, topProjectName: entry.topProjectName };
}

/**
 * The bounds between the five levels: the quintiles of the window's days with sessions. Levels
 * follow this home's own activity, so a busy home spreads over all five blues as a quiet one
 * does, where fixed counts would paint every busy day alike.
 */
export function heatmapThresholds(counts: readonly number[]): number[] {
  const busy = counts.filter((count) => count > 0).sort((a, b) => a - b);
  if (busy.length === 0) return [];
  // The count at the top of each of the first four fifths.
  return [1, 2, 3, 4].map((k) => busy[Math.ceil((k * busy.length) / 5) - 1]!);
}

export type HeatmapScaleStep = { level: number; text: string };

/**
 * The scale's steps: level 0 ("0") and each level that some count reaches, with the sessions a
 * day it holds ("2", "3-5", "12+" for the top one). Levels without a count of their own (a quiet
 * home whose busy days are all alike) are left out rather than shown with an empty range.
 */
export function heatmapScale(thresholds: readonly number[], busiest: number): HeatmapScaleStep[] {
  const steps: HeatmapScaleStep[] = [{ level: 0, text: '0' }];
  if (thresholds.length === 0 || busiest <= 0) return steps;
  const range = (low: number, high: number) => (low === high ? formatCount(low) : `${formatCount(low)}\u2013${formatCount(high)}`);
  for (let level = 1; level <= 5; level++) {
    const low = level === 1 ? 1 : thresholds[level - 2]! + 1;
    const high = level === 5 ? busiest : thresholds[level - 1]!;
    if (low > high) continue;
    steps.push({ level, text: level === 5 && high > low ? `${formatCount(low)}+` : range(low, high) });
  }
  return steps;
}

/** 0 without sessions; else 1 plus the number of bounds the day's count exceeds. */
export function heatmapLevel(day: HeatmapDay | undefined, thresholds: readonly number[]): number {
  const count = day?.count ?? 0;
  if (count <= 0) return 0;
  return 1 + thresholds.filter((bound) => bound < count).length;
}

const DAY_TITLE = new Intl.DateTimeFormat(undefined, { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });

/** "{date}: {n} sessions, {tokens} tokens, mostly {project}", the day given as "YYYY-MM-DD". */
export function heatmapCellTitle(date: string, day: HeatmapDay | undefined): string {
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  const when = DAY_TITLE.format(new Date(y, m - 1, d));
  const count = day?.count ?? 0;
  if (count <= 0) return `${when}: 0 sessions`;
  const sessions = `${formatCount(count)} ${count === 1 ? 'session' : 'sessions'}`;
  const project =
    day?.topProjectName == null ? 'in no project' : `${count === 1 ? 'in' : 'mostly'} ${shownName(day.topProjectName)}`;
  return `${when}: ${sessions}, ${formatCount(day?.tokenTotal ?? 0)} tokens, ${project}`;
}

/** The local calendar day `offset` days after the given one, as YYYY-MM-DD. */
function localDay(base: Date, offset: number): Date {
  return new Date(base.getFullYear(), base.getMonth(), base.getDate() + offset);
}

export function localDateKey(day: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}

export function buildHeatmapGrid(entries: PortfolioHeatmapDayDto[], now: Date = new Date()): HeatmapGrid {
  const end = localDay(now, 0);
  const start = localDay(end, -(HEATMAP_DAYS - 1));
  const firstSunday = localDay(start, -start.getDay());
  const lastSaturday = localDay(end, 6 - end.getDay());
  const startKey = localDateKey(start);
  const endKey = localDateKey(end);

  const byDate = new Map<string, HeatmapDay>();
  for (const entry of entries) {
    if (entry.date >= startKey && entry.date <= endKey) byDate.set(entry.date, toHeatmapDay(entry));
  }
  const thresholds = heatmapThresholds([...byDate.values()].map((day) => day.count));

  const cells: HeatmapCell[] = [];
  const monthLabels: HeatmapLabel[] = [];
  let column = 0;
  for (let sunday = firstSunday; localDateKey(sunday) <= localDateKey(lastSaturday); sunday = localDay(sunday, 7), column++) {
    for (let row = 0; row < 7; row++) {
      const key = localDateKey(localDay(sunday, row));
      // YYYY-MM-DD texts order like the days they name.
      if (key < startKey || key > endKey) continue;
      const day = byDate.get(key);
      cells.push({
        date: key,
        column,
        row,
        x: LABEL_COLUMN_WIDTH + column * CELL_PITCH,
        y: LABEL_ROW_HEIGHT + row * CELL_PITCH,
        level: heatmapLevel(day, thresholds),
        title: heatmapCellTitle(key, day),
      });
    }
  }
  const columns = column;

  // A month's label stands over the first week that starts in it. The first column is left
  // out: its label would run into the next one's.
  for (let n = 1; n < columns; n++) {
    const sunday = localDay(firstSunday, n * 7);
    if (sunday.getDate() <= 7) {
      monthLabels.push({ text: MONTHS[sunday.getMonth()]!, x: LABEL_COLUMN_WIDTH + n * CELL_PITCH, y: 10 });
    }
  }

  const weekdayLabels = Object.entries(WEEKDAY_LABELS).map(([row, text]) => ({
    text,
    x: 0,
    y: LABEL_ROW_HEIGHT + Number(row) * CELL_PITCH + 9,
  }));

  return {
    columns,
    width: CELL_PITCH * columns + 28,
    height: DRAWING_HEIGHT,
    scale: heatmapScale(thresholds, Math.max(0, ...[...byDate.values()].map((day) => day.count))),
    cells,
    monthLabels,
    weekdayLabels,
  };
}
