import { describe, expect, it, test } from 'vitest';
import { emptyProjectCharts } from '@/testing/data';
import { dayKeysBetween, dayTicks, globalChartDays, projectChartDays, weekKey, weekKeysBetween } from '../day-axis';

describe('dayKeysBetween', () => {
  test.each([
    // Month and year ends, and the spring-forward day, each once.
    ['2024-02-27', '2024-03-01', ['2024-02-27', '2024-02-28', '2024-02-29', '2024-03-01']],
    ['2025-12-31', '2026-01-01', ['2025-12-31', '2026-01-01']],
    ['2026-03-28', '2026-03-30', ['2026-03-28', '2026-03-29', '2026-03-30']],
    ['2026-01-02', '2026-01-01', []],
    ['2026-1-2', '2026-01-05', []],
  ])('%s to %s', (first, last, expected) => {
    expect(dayKeysBetween(first, last)).toEqual(expected);
  });
});

describe('projectChartDays', () => {
  const charts = (dates: string[]) => ({
    ...emptyProjectCharts(),
    sessionsPerDay: dates.map((date) => ({ date, count: 1 })),
    // A day with sessions but no duration: only in the first two series.
    averageDurationPerDay: dates.slice(1).map((date) => ({ date, averageDurationMs: 60_000 })),
  });

  it('ends a bounded range today, not on the latest session day', () => {
    expect(projectChartDays(charts(['2025-06-05', '2025-06-10']), '7d', '2025-06-20')).toEqual(
      dayKeysBetween('2025-06-14', '2025-06-20'),
    );
    expect(projectChartDays(charts(['2025-06-05', '2025-06-10']), '30d', '2025-06-20')).toEqual(
      dayKeysBetween('2025-05-22', '2025-06-20'),
    );
  });

  it('runs "all" from the first day with sessions, and has no axis without data', () => {
    expect(projectChartDays(charts(['2025-06-03', '2025-06-05']), 'all')).toEqual(['2025-06-03', '2025-06-04', '2025-06-05']);
    expect(projectChartDays(charts([]), '30d')).toEqual([]);
  });
});

describe('globalChartDays', () => {
  const data = (dates: string[]) => ({
    sessionsPerDayBySource: dates.map((date) => ({ date, claude: 1, codex: 0 })),
    tokensPerDayByProject: [],
  });

  test.each([
    ['both bounds', { from: '2026-01-01', to: '2026-01-04' }, ['2026-01-01', '2026-01-02', '2026-01-03', '2026-01-04']],
    ['an open start', { to: '2026-01-04' }, ['2026-01-02', '2026-01-03', '2026-01-04']],
    ['no bounds', {}, ['2026-01-02', '2026-01-03']],
  ])('with %s', (_name, bounds, expected) => {
    expect(globalChartDays(data(['2026-01-02', '2026-01-03']), bounds)).toEqual(expected);
  });

  it('starts a range reaching back decades at its first day with data', () => {
    const days = globalChartDays(data(['2025-12-30']), { from: '1970-01-01', to: '2026-01-01' });
    expect(days).toEqual(['2025-12-30', '2025-12-31', '2026-01-01']);
  });
});

describe('dayTicks', () => {
  test.each([
    ['a week: every day', '2026-11-02', '2026-11-08', 7],
    ['a month: Mondays', '2026-10-05', '2026-11-03', 5],
    ['a quarter: every other Monday', '2026-08-06', '2026-11-03', 6],
    ['half a year: first days of months', '2026-05-06', '2026-11-03', 6],
  ])('%s', (_name, first, last, count) => {
    expect(dayTicks(dayKeysBetween(first, last)).ticks).toHaveLength(count);
  });

  it('labels a month step with its year', () => {
    const { ticks, format } = dayTicks(dayKeysBetween('2026-05-06', '2026-11-03'));
    expect(ticks[0]).toBe('2026-06-01');
    expect(format(ticks[0]!)).toMatch(/2026/);
  });
});

describe('weeks', () => {
  test.each([
    // The days before a year's first Monday are its week 00.
    ['2025-01-01', '2025-W00'],
    ['2025-01-06', '2025-W01'],
    ['2024-12-30', '2024-W53'],
    ['2023-01-02', '2023-W01'],
  ])('%s is %s', (date, key) => {
    const [y, m, d] = date.split('-').map(Number) as [number, number, number];
    expect(weekKey(new Date(y, m - 1, d))).toBe(key);
  });

  it('fills the weeks between two keys, a week across New Year under both of its keys', () => {
    expect(weekKeysBetween('2024-W51', '2025-W01')).toEqual(['2024-W51', '2024-W52', '2024-W53', '2025-W00', '2025-W01']);
  });
});
