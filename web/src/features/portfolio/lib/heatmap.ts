// Lays out the 90-day activity grid: one column per week (Sunday on top), local calendar days.

import { formatCount } from '@/lib/format';
import type { PortfolioHeatmapDayDto } from '@/lib/types';

export const HEATMAP_DAYS = 90;
export const CELL_PITCH = 12;
export const CELL_SIZE = 10;
export const LABEL_COLUMN_WIDTH = 30;
export const LABEL_ROW_HEIGHT = 14;
export const DRAWING_HEIGHT = 126;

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
  cells: HeatmapCell[];
  monthLabels: HeatmapLabel[];
  weekdayLabels: HeatmapLabel[];
};

export function toHeatmapDay(entry: PortfolioHeatmapDayDto): HeatmapDay {
  return { date: entry.date, count: entry.sessionCount, tokenTotal: entry.tokenTotal, topProjectName: entry.topProjectName };
}

export function heatmapLevel(day: HeatmapDay | undefined): number {
  const count = day?.count ?? 0;
  if (count >= 15) return 5;
  if (count >= 8) return 4;
  if (count >= 4) return 3;
  if (count >= 2) return 2;
  if (count >= 1) return 1;
  return 0;
}

export function heatmapCellTitle(day: HeatmapDay | undefined): string {
  const count = day?.count ?? 0;
  const noun = count === 1 ? 'session' : 'sessions';
  const project = day?.topProjectName ?? 'unattributed';
  return `${formatCount(count)} ${noun} · ${project} · ${formatCount(day?.tokenTotal ?? 0)} tokens`;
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
  for (const entry of entries) byDate.set(entry.date, toHeatmapDay(entry));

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
        level: heatmapLevel(day),
        title: heatmapCellTitle(day),
      });
    }
  }
  const columns = column;

  for (let n = 0; n < columns - 1; n++) {
    const nextSunday = localDay(firstSunday, (n + 1) * 7);
    if (nextSunday.getDate() <= 7) {
      monthLabels.push({ text: MONTHS[nextSunday.getMonth()]!, x: LABEL_COLUMN_WIDTH + n * CELL_PITCH, y: 10 });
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
    cells,
    monthLabels,
    weekdayLabels,
  };
}
