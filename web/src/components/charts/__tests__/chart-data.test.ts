import { describe, expect, it, test } from 'vitest';
import {
  averageDurationRows,
  buildProjectTokenSeries,
  chartRangeLabel,
  fillHourBuckets,
  orderWeekdays,
  SeriesColours,
} from '../chart-data';

const row = (date: string, projectId: string | null, projectName: string, tokens: number) => ({ date, projectId, projectName, tokens });

describe('buildProjectTokenSeries', () => {
  it('colours projects by first appearance and keeps "Other" last', () => {
    const { series, data } = buildProjectTokenSeries([
      row('2026-03-02', 'b', 'Beta', 10),
      row('2026-03-02', null, 'Other', 4),
      row('2026-03-01', 'a', 'Alpha', 500),
      row('2026-03-02', 'a', 'Alpha', 700),
    ]);
    expect(series).toEqual([
      { key: 'project0', name: 'Beta', fill: '#2563EB' },
      { key: 'project1', name: 'Alpha', fill: '#7C3AED' },
      { key: 'other', name: 'Other', fill: '#9CA3AF' },
    ]);
    expect(data).toEqual([
      { date: '2026-03-01', project1: 500 },
      { date: '2026-03-02', project0: 10, other: 4, project1: 700 },
    ]);
  });

  it('folds projects beyond the first five into "Other"', () => {
    const rows = ['p1', 'p2', 'p3', 'p4', 'p5', 'p6'].map((id, i) => row('2026-03-01', id, id.toUpperCase(), i + 1));
    const { series, data } = buildProjectTokenSeries(rows);
    expect(series.map((s) => s.name)).toEqual(['P1', 'P2', 'P3', 'P4', 'P5', 'Other']);
    expect(data[0]).toMatchObject({ project4: 5, other: 6 });
  });

  it('has no "Other" series when every row belongs to a kept project', () => {
    const { series } = buildProjectTokenSeries([row('2026-03-01', 'a', '', 1)]);
    expect(series).toEqual([{ key: 'project0', name: 'a', fill: '#2563EB' }]);
  });

  it('gives a day of unattributed tokens only the "other" member', () => {
    const { series, data } = buildProjectTokenSeries([row('2026-03-01', null, 'Other', 9)]);
    expect(series.map((s) => s.key)).toEqual(['other']);
    expect(data).toEqual([{ date: '2026-03-01', other: 9 }]);
  });
});

describe('hour and weekday buckets', () => {
  it('fills 24 hours and adds up repeated hours', () => {
    const rows = fillHourBuckets([
      { hour: 9, count: 2 },
      { hour: 13, count: 1 },
      { hour: 9, count: 3 },
    ]);
    expect(rows).toHaveLength(24);
    expect(rows[9]).toEqual({ hour: 9, count: 5 });
    expect(rows[0]).toEqual({ hour: 0, count: 0 });
  });

  it('runs Monday to Sunday, zero-filled, the later duplicate winning', () => {
    const rows = orderWeekdays([
      { day: 0, count: 7 },
      { day: 3, count: 1 },
      { day: 3, count: 4 },
    ]);
    expect(rows).toEqual([
      { label: 'Mon', count: 0 },
      { label: 'Tue', count: 0 },
      { label: 'Wed', count: 4 },
      { label: 'Thu', count: 0 },
      { label: 'Fri', count: 0 },
      { label: 'Sat', count: 0 },
      { label: 'Sun', count: 7 },
    ]);
  });
});

test.each([
  [29_999, 0],
  [30_000, 1],
  [5_400_000, 90],
])('an average of %s ms is drawn as %s minutes', (ms, minutes) => {
  expect(averageDurationRows([{ date: '2026-03-01', averageDurationMs: ms }])).toEqual([{ date: '2026-03-01', averageMinutes: minutes }]);
});

test.each([
  ['all', 'All-time'],
  ['7d', 'Last 7 days'],
  ['90d', 'Last 90 days'],
] as const)('range %s is labelled %s', (range, label) => {
  expect(chartRangeLabel(range)).toBe(label);
});

describe('SeriesColours', () => {
  // Each step is one chart: the projects it shows, and the colours they must get.
  test.each<[string, [string[], string[]][]]>([
    [
      'a project keeps its colour when the filters change what stands beside it',
      [
        [['a', 'b', 'c'], ['#2563EB', '#7C3AED', '#059669']],
        [['c', 'a'], ['#059669', '#2563EB']],
        [['b'], ['#7C3AED']],
      ],
    ],
    [
      'a new project takes a colour no project of its chart holds, the least given first',
      [
        [['a', 'b'], ['#2563EB', '#7C3AED']],
        [['b', 'x'], ['#7C3AED', '#059669']],
        [['a', 'y'], ['#2563EB', '#D97706']],
      ],
    ],
    [
      'two projects of one chart never share a colour; the later one moves',
      [
        [['a', 'b', 'c', 'd', 'e'], ['#2563EB', '#7C3AED', '#059669', '#D97706', '#DC2626']],
        [['f'], ['#2563EB']],
        [['a', 'f'], ['#2563EB', '#7C3AED']],
        [['f'], ['#7C3AED']],
      ],
    ],
  ])('%s', (_name, steps) => {
    const colours = new SeriesColours();
    for (const [ids, fills] of steps) expect(colours.assign(ids), ids.join(',')).toEqual(fills);
  });

  it('colours the token series through the page registry it is given', () => {
    const colours = new SeriesColours();
    buildProjectTokenSeries([row('2026-03-01', 'a', 'Alpha', 1), row('2026-03-01', 'b', 'Beta', 2)], colours);
    const { series } = buildProjectTokenSeries([row('2026-03-02', 'b', 'Beta', 2)], colours);
    expect(series).toEqual([{ key: 'project0', name: 'Beta', fill: '#7C3AED' }]);
  });
});
