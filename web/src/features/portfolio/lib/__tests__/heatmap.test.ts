import { afterEach, describe, expect, it, test } from 'vitest';
import { heatmapDay } from '@/testing/data';
import { buildHeatmapGrid, heatmapCellTitle, heatmapLevel } from '../heatmap';

const originalTz = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalTz;
});

describe('heatmapLevel', () => {
  test.each([
    [15, 5],
    [14, 4],
    [8, 4],
    [7, 3],
    [4, 3],
    [3, 2],
    [2, 2],
    [1, 1],
    [0, 0],
  ])('%i sessions → level %i', (count, level) => {
    expect(heatmapLevel({ date: '2026-01-01', count, tokenTotal: 0, topProjectName: null })).toBe(level);
  });

  it('counts a missing day as level 0', () => {
    expect(heatmapLevel(undefined)).toBe(0);
  });
});

describe('heatmapCellTitle', () => {
  test.each([
    [{ date: 'd', count: 1, tokenTotal: 0, topProjectName: null }, '1 session · unattributed · 0 tokens'],
    [{ date: 'd', count: 1234, tokenTotal: 5678901, topProjectName: 'alpha' }, '1,234 sessions · alpha · 5,678,901 tokens'],
    [undefined, '0 sessions · unattributed · 0 tokens'],
  ])('%j', (day, title) => {
    expect(heatmapCellTitle(day)).toBe(title);
  });
});

describe('buildHeatmapGrid', () => {
  // Local noon keeps every case clear of midnight whatever the zone.
  const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12);

  test.each([
    // today, start day (89 days before), weekday of the start, columns
    [at(2026, 12, 13), '2026-09-15', 'Tuesday', 14],
    [at(2026, 12, 11), '2026-09-13', 'Sunday', 13],
    [at(2026, 12, 12), '2026-09-14', 'Monday', 13],
    [at(2026, 12, 16), '2026-09-18', 'Friday', 14],
  ])('today %s: starts on %s (%s) with %i columns and 90 cells', (now, startKey, _weekday, columns) => {
    const grid = buildHeatmapGrid([], now);
    expect(grid.columns).toBe(columns);
    expect(grid.cells).toHaveLength(90);
    expect(grid.cells[0]!.date).toBe(startKey);
    expect(grid.width).toBe(12 * columns + 28);
    expect(grid.height).toBe(126);
    expect(new Set(grid.cells.map((c) => c.level))).toEqual(new Set([0]));
  });

  it('draws the first and last entries of the range and drops the one before it', () => {
    const now = at(2026, 12, 16);
    const grid = buildHeatmapGrid(
      [
        heatmapDay({ date: '2026-09-17', sessionCount: 20 }),
        heatmapDay({ date: '2026-09-18', sessionCount: 15, topProjectName: 'alpha', tokenTotal: 1200 }),
        heatmapDay({ date: '2026-12-16', sessionCount: 2 }),
      ],
      now,
    );
    const first = grid.cells[0]!;
    const last = grid.cells.at(-1)!;
    expect(first).toMatchObject({ date: '2026-09-18', level: 5, title: '15 sessions · alpha · 1,200 tokens', column: 0, row: 5 });
    expect(last).toMatchObject({ date: '2026-12-16', level: 2, column: 13, row: 3 });
    expect(grid.cells.some((c) => c.date === '2026-09-17')).toBe(false);
    // Positions follow the 12-unit pitch after the 30-unit label column and 14-unit label row.
    expect([first.x, first.y, last.x, last.y]).toEqual([30, 14 + 5 * 12, 30 + 13 * 12, 14 + 3 * 12]);
  });

  it('writes a month label above the column before the first Sunday in days 1 to 7', () => {
    // Columns start on 2026-09-13 (Sunday); the Sundays Oct 4, Nov 1 and Dec 6 open months.
    const grid = buildHeatmapGrid([], at(2026, 12, 16));
    expect(grid.monthLabels).toEqual([
      { text: 'Oct', x: 30 + 2 * 12, y: 10 },
      { text: 'Nov', x: 30 + 6 * 12, y: 10 },
      { text: 'Dec', x: 30 + 11 * 12, y: 10 },
    ]);
    expect(grid.weekdayLabels.map((l) => [l.text, l.y])).toEqual([
      ['Mon', 14 + 12 + 9],
      ['Wed', 14 + 36 + 9],
      ['Fri', 14 + 60 + 9],
    ]);
  });

  test.each(['America/Los_Angeles', 'Asia/Tokyo', 'UTC'])('places a dated entry in its own cell in %s', (tz) => {
    process.env.TZ = tz;
    const grid = buildHeatmapGrid([heatmapDay({ date: '2026-11-01', sessionCount: 4 })], new Date(2026, 11, 16, 0, 30));
    const marked = grid.cells.filter((c) => c.level > 0);
    expect(marked.map((c) => [c.date, c.row])).toEqual([['2026-11-01', 0]]);
    expect(grid.cells.at(-1)!.date).toBe('2026-12-16');
  });
});
