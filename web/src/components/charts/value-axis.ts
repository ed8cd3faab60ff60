// The value axes of the charts: ticks at round steps (10, 20, 30 rather than 9, 18, 27; 500K,
// 1M, 1.5M rather than 450K, 1.4M), and durations in minutes or, past an hour and a half, hours.

import { formatCompact, formatCount } from '@/lib/format';

/** Round steps: 1, 2, 2.5 and 5 times a power of ten. */
const STEP_FACTORS = [1, 2, 2.5, 5, 10];

/**
 * Ticks from 0 to the first round value at or above `max`, at most `maxTicks` + 1 of them.
 * `whole` keeps every step a whole number (counts). A `max` of 0 or less gives [0, 1] for whole
 * numbers (an axis that still reads as counts), [0, 1] as well otherwise.
 */
export function roundTicks(max: number, { maxTicks = 4, whole = true }: { maxTicks?: number; whole?: boolean } = {}): number[] {
  if (!Number.isFinite(max) || max <= 0) return [0, 1];
  const rough = max / maxTicks;
  const power = 10 ** Math.floor(Math.log10(rough));
  let step = power * 10;
  for (const factor of STEP_FACTORS) {
    const candidate = power * factor;
    if (whole && !Number.isInteger(candidate)) continue;
    if (candidate >= rough) {
      step = candidate;
      break;
    }
  }
  if (whole) step = Math.max(1, step);
  const count = Math.ceil(max / step - 1e-9);
  return Array.from({ length: count + 1 }, (_, i) => Number((i * step).toPrecision(12)));
}

/** The largest value a row shows: the sum of its series where they are stacked, else the largest. */
export function rowsMax(rows: readonly object[], keys: readonly string[], stacked: boolean): number {
  let max = 0;
  for (const row of rows) {
    const values = keys.map((key) => (row as Record<string, unknown>)[key]).filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
    const value = stacked ? values.reduce((a, b) => a + b, 0) : Math.max(0, ...values);
    if (value > max) max = value;
  }
  return max;
}

export const countTick = (value: number) => formatCount(value);
export const tokenTick = (value: number) => formatCompact(value);

/** Up to this many minutes the duration axis counts minutes; past it, hours. */
export const MINUTES_AXIS_UP_TO = 90;

export type DurationAxis = { unit: 'Minutes' | 'Hours'; ticks: number[]; format: (minutes: number) => string };

/** The duration axis for values up to `maxMinutes`: minute ticks ("45m") or hour ticks ("6h"). */
export function durationAxis(maxMinutes: number): DurationAxis {
  if (maxMinutes <= MINUTES_AXIS_UP_TO) {
    return { unit: 'Minutes', ticks: roundTicks(maxMinutes), format: (m) => `${formatCount(m)}m` };
  }
  const hours = roundTicks(maxMinutes / 60, { whole: false });
  return { unit: 'Hours', ticks: hours.map((h) => h * 60), format: (m) => `${formatCount(Number((m / 60).toFixed(1)))}h` };
}

/** A duration as the tooltips say it: "45 min", "6 h 20 min", "2 h". */
export function durationText(minutes: number): string {
  const whole = Math.round(minutes);
  if (whole < 60) return `${formatCount(whole)} min`;
  const h = Math.floor(whole / 60);
  const m = whole % 60;
  return m === 0 ? `${formatCount(h)} h` : `${formatCount(h)} h ${m} min`;
}
