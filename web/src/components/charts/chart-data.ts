// Light reshaping of the chart answers; all counting by day, hour, weekday and project
// happens in the native queries.

import { shownName } from '@/lib/format';
import type { ChartRange, GlobalChartDataDto, ProjectChartDataDto } from '@/lib/types';

export const PROJECT_SERIES_COLOURS = ['#2563EB', '#7C3AED', '#059669', '#D97706', '#DC2626'] as const;
export const OTHER_SERIES_COLOUR = '#9CA3AF';
export const HOUR_TICKS = [0, 4, 8, 12, 16, 20] as const;

export const WEEKDAY_ORDER: readonly { backendDay: number; label: string }[] = [
  { backendDay: 1, label: 'Mon' },
  { backendDay: 2, label: 'Tue' },
  { backendDay: 3, label: 'Wed' },
  { backendDay: 4, label: 'Thu' },
  { backendDay: 5, label: 'Fri' },
  { backendDay: 6, label: 'Sat' },
  { backendDay: 0, label: 'Sun' },
];

export type SeriesDescriptor = { key: string; name: string; fill: string };
export type TokenPlotRow = { date: string } & Record<string, number | string>;
export type HourRow = { hour: number; count: number };
export type WeekdayRow = { label: string; count: number };
/** `averageMinutes` is null on a day without sessions: the line stops there. */
export type AverageDurationRow = { date: string; averageMinutes: number | null };

/** "All-time" for "all", else "Last {n} days". */
export function chartRangeLabel(range: ChartRange): string {
  return range === 'all' ? 'All-time' : `Last ${range.slice(0, -1)} days`;
}

/**
 * Which colour each project has had. A project keeps the colour it was first drawn in for as
 * long as the page lives, whatever the filters leave beside it; a new project takes a colour
 * that no project of its chart holds, the least given one first. Only when two projects of one
 * chart hold the same colour does the one further down the chart take another.
 */
export class SeriesColours {
  private readonly colourOf = new Map<string, number>();
  private readonly given = new Array<number>(PROJECT_SERIES_COLOURS.length).fill(0);

  /** The colours of the projects of one chart, in their order; at most one project per colour. */
  assign(ids: readonly string[]): string[] {
    const taken = new Set<number>();
    const chosen = new Map<string, number>();
    // Those with a colour keep it, first come first served.
    for (const id of ids) {
      const colour = this.colourOf.get(id);
      if (colour != null && !taken.has(colour)) {
        taken.add(colour);
        chosen.set(id, colour);
      }
    }
    for (const id of ids) {
      if (chosen.has(id)) continue;
      let best = -1;
      for (let i = 0; i < PROJECT_SERIES_COLOURS.length; i++) {
        if (!taken.has(i) && (best < 0 || this.given[i]! < this.given[best]!)) best = i;
      }
      if (best < 0) best = 0;
      taken.add(best);
      chosen.set(id, best);
      this.colourOf.set(id, best);
      this.given[best]! += 1;
    }
    return ids.map((id) => PROJECT_SERIES_COLOURS[chosen.get(id)!]!);
  }
}

/** The colours of the page's project charts. */
export const projectColours = new SeriesColours();

/**
 * Stacked token rows by project: the first five projects in order of appearance (earliest day,
 * then bucket name), each in its own colour (`SeriesColours`); "Other" is always the last series.
 */
export function buildProjectTokenSeries(
  rows: GlobalChartDataDto['tokensPerDayByProject'],
  colours: SeriesColours = new SeriesColours(),
): {
  series: SeriesDescriptor[];
  data: TokenPlotRow[];
} {
  const keyOf = new Map<string, string>();
  const series: SeriesDescriptor[] = [];
  const ids: string[] = [];
  for (const row of rows) {
    const id = row.projectId;
    if (id == null || id === '' || keyOf.has(id) || keyOf.size >= PROJECT_SERIES_COLOURS.length) continue;
    const i = keyOf.size;
    keyOf.set(id, `project${i}`);
    ids.push(id);
    series.push({ key: `project${i}`, name: shownName(row.projectName) || id, fill: '' });
  }
  colours.assign(ids).forEach((fill, i) => (series[i]!.fill = fill));
  const needsOther = rows.some((row) => row.projectId == null || !keyOf.has(row.projectId));
  if (needsOther) series.push({ key: 'other', name: 'Other', fill: OTHER_SERIES_COLOUR });

  const byDate = new Map<string, TokenPlotRow>();
  for (const row of rows) {
    let plot = byDate.get(row.date);
    if (!plot) {
      plot = { date: row.date };
      byDate.set(row.date, plot);
    }
    const key = (row.projectId != null && keyOf.get(row.projectId)) || 'other';
    plot[key] = ((plot[key] as number | undefined) ?? 0) + row.tokens;
  }
  const data = [...byDate.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  return { series, data };
}

/** Always 24 rows, hours 0 to 23; counts of repeated hours add up. */
export function fillHourBuckets(rows: GlobalChartDataDto['timeOfDayHistogram']): HourRow[] {
  const counts = new Array<number>(24).fill(0);
  for (const row of rows) if (row.hour >= 0 && row.hour < 24) counts[row.hour]! += row.count;
  return counts.map((count, hour) => ({ hour, count }));
}

/** Monday to Sunday; a day given twice keeps the later count. */
export function orderWeekdays(rows: GlobalChartDataDto['dayOfWeekDistribution']): WeekdayRow[] {
  const counts = new Map<number, number>();
  for (const row of rows) counts.set(row.day, row.count);
  return WEEKDAY_ORDER.map(({ backendDay, label }) => ({ label, count: counts.get(backendDay) ?? 0 }));
}

export function averageDurationRows(rows: ProjectChartDataDto['averageDurationPerDay']): AverageDurationRow[] {
  return rows.map((row) => ({ date: row.date, averageMinutes: Math.round(row.averageDurationMs / 60_000) }));
}
