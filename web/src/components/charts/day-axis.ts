// The time axis of the daily and weekly charts. The native answers list only the days (or weeks)
// that have data; drawn as they come, a quiet fortnight would vanish and one busy day would fill
// the width. Here every day of the chosen range gets its place, with ticks at calendar steps.

import type { ChartRange, GlobalChartDataDto, ProjectChartDataDto } from '@/lib/types';

/** A local calendar day, "YYYY-MM-DD": these texts sort like the days they name. */
export type DayKey = string;

/** The longest axis drawn; a range reaching further back starts at its first day with data. */
export const MAX_AXIS_DAYS = 3660;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

function dateOf(key: DayKey): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!match) return null;
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
}

export function dayKey(date: Date): DayKey {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function addDays(key: DayKey, days: number): DayKey {
  const date = dateOf(key);
  if (date == null) return key;
  return dayKey(new Date(date.getFullYear(), date.getMonth(), date.getDate() + days));
}

/** Every day from `first` to `last`, both included; none when the range is empty or unreadable. */
export function dayKeysBetween(first: DayKey, last: DayKey): DayKey[] {
  const start = dateOf(first);
  if (start == null || dateOf(last) == null || first > last) return [];
  const keys: DayKey[] = [];
  for (let i = 0; keys.length < MAX_AXIS_DAYS; i++) {
    const key = dayKey(new Date(start.getFullYear(), start.getMonth(), start.getDate() + i));
    if (key > last) break;
    keys.push(key);
  }
  return keys;
}

function extent(keys: Iterable<DayKey>): { min: DayKey; max: DayKey } | null {
  let min: DayKey | null = null;
  let max: DayKey | null = null;
  for (const key of keys) {
    if (dateOf(key) == null) continue;
    if (min == null || key < min) min = key;
    if (max == null || key > max) max = key;
  }
  return min == null || max == null ? null : { min, max };
}

/** The axis from `first` to `last`, widened to every day with data and cut to MAX_AXIS_DAYS. */
function axisOver(first: DayKey, last: DayKey, data: { min: DayKey; max: DayKey }): DayKey[] {
  let from = first < data.min ? first : data.min;
  const to = last > data.max ? last : data.max;
  const earliest = addDays(to, 1 - MAX_AXIS_DAYS);
  if (from < earliest) from = data.min > earliest ? data.min : earliest;
  return dayKeysBetween(from, to);
}

/**
 * The days of a project's charts. A bounded range is the local days ending today, as the
 * native answer counts them; "all" runs from the first day with sessions. No data, no axis.
 */
export function projectChartDays(
  data: ProjectChartDataDto | undefined,
  range: ChartRange,
  today: DayKey = dayKey(new Date()),
): DayKey[] {
  if (data == null) return [];
  const found = extent(
    [data.sessionsPerDay, data.tokensPerDay, data.averageDurationPerDay].flatMap((rows) => rows.map((row) => row.date)),
  );
  if (found == null) return [];
  if (range === 'all') return axisOver(found.min, found.max, found);
  return dayKeysBetween(addDays(today, 1 - Number(range.slice(0, -1))), today);
}

/**
 * The days of the session browser's charts: the filters' date range where it has one, the days
 * with data where it is open. No data, no axis.
 */
export function globalChartDays(
  data: Pick<GlobalChartDataDto, 'sessionsPerDayBySource' | 'tokensPerDayByProject'> | undefined,
  bounds: { from?: DayKey; to?: DayKey },
): DayKey[] {
  if (data == null) return [];
  const found = extent(
    [...data.sessionsPerDayBySource.map((row) => row.date), ...data.tokensPerDayByProject.map((row) => row.date)],
  );
  if (found == null) return [];
  return axisOver(bounds.from ?? found.min, bounds.to ?? found.max, found);
}

/** One row per axis day: the row with that date, or `empty(day)` where there is none. */
export function fillDays<T extends { date: string }>(rows: readonly T[], days: readonly DayKey[], empty: (day: DayKey) => T): T[] {
  const byDate = new Map(rows.map((row) => [row.date, row]));
  return days.map((day) => byDate.get(day) ?? empty(day));
}

// --- ticks ---------------------------------------------------------------------------------

export type DayTicks = { ticks: DayKey[]; format: (key: DayKey) => string };

type Step = { pick: (date: Date, index: number) => boolean; label: Intl.DateTimeFormatOptions };

const DAY_LABEL: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };
const MONTH_LABEL: Intl.DateTimeFormatOptions = { month: 'short', year: 'numeric' };

const STEPS: Step[] = [
  ...[1, 2, 3].map((n): Step => ({ pick: (_date, index) => index % n === 0, label: DAY_LABEL })),
  // Mondays, then every other Monday counted from the year's first.
  { pick: (date) => date.getDay() === 1, label: DAY_LABEL },
  { pick: (date) => date.getDay() === 1 && Math.floor(dayOfYear(date) / 7) % 2 === 0, label: DAY_LABEL },
  // First days of months, quarters, half years and years.
  ...[1, 2, 3, 6, 12].map((n): Step => ({ pick: (date) => date.getDate() === 1 && date.getMonth() % n === 0, label: MONTH_LABEL })),
];

function dayOfYear(date: Date): number {
  return Math.round((date.getTime() - new Date(date.getFullYear(), 0, 1).getTime()) / 86_400_000);
}

/** The finest calendar step that puts at most `maxTicks` ticks on the axis, and its labels. */
export function dayTicks(days: readonly DayKey[], maxTicks = 7): DayTicks {
  const dates = days.map((key) => dateOf(key)!);
  for (const step of STEPS) {
    const ticks = days.filter((_key, i) => step.pick(dates[i]!, i));
    if (ticks.length <= maxTicks && ticks.length > 0) {
      const format = new Intl.DateTimeFormat(undefined, step.label);
      return { ticks, format: (key) => format.format(dateOf(key) ?? new Date(NaN)) };
    }
  }
  const format = new Intl.DateTimeFormat(undefined, MONTH_LABEL);
  return { ticks: days.length > 0 ? [days[0]!] : [], format: (key) => format.format(dateOf(key) ?? new Date(NaN)) };
}

const DAY_TITLE = new Intl.DateTimeFormat(undefined, { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });

/** A day as the hover boxes name it, in the words of the axis ("Sat, Dec 12, 2026"). */
export function dayTitle(key: DayKey): string {
  const date = dateOf(key);
  return date == null ? key : DAY_TITLE.format(date);
}

// --- weeks ---------------------------------------------------------------------------------

/** The week key the native side writes ("%Y-W%W": Monday weeks, days before the first Monday in week 00). */
export function weekKey(date: Date): string {
  const mondayBased = (date.getDay() + 6) % 7;
  const week = Math.floor((dayOfYear(date) + 7 - mondayBased) / 7);
  return `${pad(date.getFullYear(), 4)}-W${pad(week)}`;
}

function weekStart(key: string): Date | null {
  const match = /^(\d{4})-W(\d{2})$/.exec(key);
  if (!match) return null;
  const year = Number(match[1]);
  const week = Number(match[2]);
  const january1 = new Date(year, 0, 1);
  if (week === 0) return january1;
  const firstMonday = (8 - january1.getDay()) % 7;
  return new Date(year, 0, 1 + firstMonday + 7 * (week - 1));
}

const WEEK_LABEL = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });

/** A week key as the axis writes it: the day it starts ("Dec 7"). */
export function weekLabel(key: string): string {
  const start = weekStart(key);
  return start == null ? key : WEEK_LABEL.format(start);
}

/** A week key as the hover box names it: "Week of Mon, Dec 7, 2026". */
export function weekTitle(key: string): string {
  const start = weekStart(key);
  return start == null ? key : `Week of ${DAY_TITLE.format(start)}`;
}

/** Every week key from `first` to `last`, both included; a week across New Year has two. */
export function weekKeysBetween(first: string, last: string): string[] {
  const start = weekStart(first);
  if (start == null || weekStart(last) == null || first > last) return [];
  const keys: string[] = [];
  for (let i = 0; i < MAX_AXIS_DAYS; i++) {
    const key = weekKey(new Date(start.getFullYear(), start.getMonth(), start.getDate() + i));
    if (key > last) break;
    if (keys.at(-1) !== key) keys.push(key);
  }
  return keys;
}
