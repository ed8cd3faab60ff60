import { afterEach, describe, expect, it, test } from 'vitest';
import { heatmapDay } from '@/testing/data';
import { buildHeatmapGrid, heatmapCellTitle, heatmapLevel, heatmapScale, heatmapThresholds } from '../heatmap';

const originalTz = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalTz;
});

describe('heatmapLevel', () => {
  const day = (count: number) => ({ date: '2026-01-01', count, tokenTotal: 0, topProjectName: null });

  test.each([
    // Quintiles of the window's days with sessions; days without any never count.
    ['a quiet home', [0, 0, 1, 1, 2, 3, 5], [[0, 0], [1, 1], [2, 3], [3, 4], [5, 5]]],
    ['a busy home', Array.from({ length: 90 }, (_, i) => 40 + i), [[40, 1], [57, 1], [58, 2], [94, 4], [112, 5], [129, 5]]],
    ['one busy burst among single sessions', [...Array(50).fill(1), ...Array(10).fill(5), ...Array(5).fill(20)], [[1, 1], [5, 4], [20, 5]]],
    ['a window without sessions', [0, 0], [[0, 0]]],
  ])('%s', (_name, counts, levels) => {
    const thresholds = heatmapThresholds(counts as number[]);
    for (const [count, level] of levels as [number, number][]) expect([count, heatmapLevel(day(count), thresholds)]).toEqual([count, level]);
  });

  it('counts a missing day as level 0', () => {
    expect(heatmapLevel(undefined, [1, 2, 3, 4])).toBe(0);
  });
});

describe('heatmapCellTitle', () => {
  test.each([
    [{ date: 'd', count: 1, tokenTotal: 0, topProjectName: 'alpha' }, 'Sat, Nov 7, 2026: 1 session, 0 tokens, in alpha'],
    [{ date: 'd', count: 1234, tokenTotal: 5678901, topProjectName: 'alpha' }, 'Sat, Nov 7, 2026: 1,234 sessions, 5,678,901 tokens, mostly alpha'],
    [{ date: 'd', count: 2, tokenTotal: 10, topProjectName: null }, 'Sat, Nov 7, 2026: 2 sessions, 10 tokens, in no project'],
    [undefined, 'Sat, Nov 7, 2026: 0 sessions'],
  ])('%j', (day, title) => {
    expect(heatmapCellTitle('2026-11-07', day)).toBe(title);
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
    // The label row and seven rows of days.
    expect(grid.height).toBe(14 + 7 * 12);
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
    // The entry before the range does not take part in the levels either.
    expect(first).toMatchObject({ date: '2026-09-18', level: 3, title: 'Fri, Sep 18, 2026: 15 sessions, 1,200 tokens, mostly alpha', column: 0, row: 5 });
    expect(last).toMatchObject({ date: '2026-12-16', level: 1, column: 13, row: 3 });
    expect(grid.cells.some((c) => c.date === '2026-09-17')).toBe(false);
    // Positions follow the 12-unit pitch after the 30-unit label column and 14-unit label row.
    expect([first.x, first.y, last.x, last.y]).toEqual([30, 14 + 5 * 12, 30 + 13 * 12, 14 + 3 * 12]);
  });

  test.each([
    // Columns start on 2026-09-13 (Sunday); the Sundays Oct 4, Nov 1 and Dec 6 open months.
    [at(2026, 12, 16), [['Oct', 3], ['Nov', 7], ['Dec', 12]]],
    // Columns start on 2026-08-02 (Sunday), the first week of August: the first column has no label.
    [at(2026, 10, 30), [['Sep', 5], ['Oct', 9]]],
  ] as const)('writes a month label above the week that starts in it (today %s)', (now, labels) => {
    const grid = buildHeatmapGrid([], now);
    expect(grid.monthLabels).toEqual(labels.map(([text, column]) => ({ text, x: 30 + column * 12, y: 10 })));
    // The label's column holds the month's first Sunday.
    for (const label of grid.monthLabels) {
      const sunday = grid.cells.find((c) => c.x === label.x && c.row === 0)!;
      expect(Number(sunday.date.slice(8))).toBeLessThanOrEqual(7);
    }
  });

  it('writes the weekday labels', () => {
    const grid = buildHeatmapGrid([], at(2026, 12, 16));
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

describe('heatmapScale', () => {
  test.each<[string, number[], string[]]>([
    ['no sessions: only the empty level', [], ['0']],
    ['a spread of counts: a range per level, the top one open', [1, 2, 3, 4, 5, 6, 8, 10, 12, 20], ['0', '1–2', '3–4', '5–6', '7–10', '11+']],
    ['every busy day alike: the levels no count reaches are left out', [3, 3, 3, 3], ['0', '1–3']],
    ['one level a single count', [1, 1, 1, 1, 9], ['0', '1', '2+']],
  ])('%s', (_name, counts, texts) => {
    const steps = heatmapScale(heatmapThresholds(counts), Math.max(0, ...counts));
    expect(steps.map((s) => s.text)).toEqual(texts);
    // Each count of the window falls in the step of its own level.
    for (const count of counts) {
      const level = heatmapLevel({ date: '', count, tokenTotal: 0, topProjectName: null }, heatmapThresholds(counts));
      expect(steps.some((s) => s.level === level)).toBe(true);
    }
  });
});
