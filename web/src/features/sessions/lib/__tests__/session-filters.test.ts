import { describe, expect, it, test } from 'vitest';
import {
  applyDateRange,
  defaultSessionFilters,
  encodeSessionFilters,
  formatBoundRange,
  isValidDateKey,
  localDateKey,
  matchPresetRange,
  parseSessionFilters,
  presetDateBounds,
  toGlobalSessionFilters,
  type SessionFilters,
} from '../session-filters';

// A fixed local "now": Wednesday 2026-03-18, mid-afternoon.
const NOW = new Date(2026, 2, 18, 15, 30);
const defaults7d = defaultSessionFilters({ globalSessionsDefaultRange: '7d' }, NOW);
const parse = (query: string, defaults: SessionFilters = defaults7d) =>
  parseSessionFilters(new URLSearchParams(query), defaults, NOW);

describe('local days', () => {
  test.each([
    ['2024-02-29', true],
    ['2024-02-30', false],
    ['2023-02-29', false],
    ['2026-12-31', true],
    ['2026-13-01', false],
    ['2026-1-05', false],
    ['20260105', false],
    [' 2026-01-05', false],
  ])('%s valid: %s', (text, valid) => {
    expect(isValidDateKey(text)).toBe(valid);
  });

  it('writes the local calendar date with padded parts', () => {
    expect(localDateKey(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  });

  test.each([
    ['today', '2026-03-18', '2026-03-18'],
    ['7d', '2026-03-12', '2026-03-18'],
    ['30d', '2026-02-17', '2026-03-18'],
    ['90d', '2025-12-19', '2026-03-18'],
  ] as const)('preset %s covers %s to %s', (range, from, to) => {
    expect(presetDateBounds(range, NOW)).toEqual({ from, to });
    expect(matchPresetRange(from, to, NOW)).toBe(range);
  });

  it('has no dates for all and custom, and matches no preset for odd dates', () => {
    expect(presetDateBounds('all', NOW)).toEqual({});
    expect(presetDateBounds('custom', NOW)).toEqual({});
    expect(matchPresetRange('2026-03-01', '2026-03-18', NOW)).toBeUndefined();
    expect(matchPresetRange(undefined, '2026-03-18', NOW)).toBeUndefined();
  });
});

describe('parseSessionFilters', () => {
  it('uses the saved default range with its dates when the query is empty', () => {
    const defaults = defaultSessionFilters({ globalSessionsDefaultRange: '30d' }, NOW);
    expect(parse('', defaults)).toEqual({
      dateRange: '30d',
      from: '2026-02-17',
      to: '2026-03-18',
      unmatchedOnly: false,
      sort: 'startedAt',
      direction: 'desc',
      page: 1,
    });
  });

  test.each([
    // dates alone name the preset they match, or custom
    ['from=2026-03-12&to=2026-03-18', '7d', '2026-03-12', '2026-03-18'],
    ['from=2026-03-01&to=2026-03-18', 'custom', '2026-03-01', '2026-03-18'],
    ['to=2026-03-18', 'custom', undefined, '2026-03-18'],
    // a date in the query wins over the range's own dates
    ['range=7d&from=2020-01-01', '7d', '2020-01-01', undefined],
    ['range=all', 'all', undefined, undefined],
    ['range=today', 'today', '2026-03-18', '2026-03-18'],
    // refused values count as absent
    ['from=2024-02-30', '7d', '2026-03-12', '2026-03-18'],
    ['range=week', '7d', '2026-03-12', '2026-03-18'],
  ])('%s gives %s from %s to %s', (query, dateRange, from, to) => {
    const filters = parse(query);
    expect(filters.dateRange).toBe(dateRange);
    expect(filters.from).toBe(from);
    expect(filters.to).toBe(to);
  });

  test.each([
    ['sort=model&dir=up&page=0', { sort: 'startedAt', direction: 'desc', page: 1 }],
    ['sort=tokenTotal&dir=asc&page=3', { sort: 'tokenTotal', direction: 'asc', page: 3 }],
    ['page=2.5', { page: 1 }],
    ['page=-1', { page: 1 }],
    ['unmatched=1', { unmatchedOnly: false }],
    ['unmatched=true', { unmatchedOnly: true }],
    ['source=gpt', { source: undefined }],
    ['source=codex', { source: 'codex' }],
    ['project=%20%20', { projectId: undefined }],
    ['project=alpha%201', { projectId: 'alpha 1' }],
    ['dmin=0.5&dmax=-1&tmin=&tmax=abc', { durationMinMinutes: 0.5, durationMaxMinutes: undefined, tokensMin: undefined, tokensMax: undefined }],
    ['tmin=1000&tmax=Infinity', { tokensMin: 1000, tokensMax: undefined }],
    // a minimum above its maximum matches nothing: the maximum alone is kept
    ['dmin=90&dmax=30&tmin=1000000&tmax=500', { durationMinMinutes: undefined, durationMaxMinutes: 30, tokensMin: undefined, tokensMax: 500 }],
    ['dmin=30&dmax=30&tmin=-1&tmax=500', { durationMinMinutes: 30, durationMaxMinutes: 30, tokensMin: undefined, tokensMax: 500 }],
  ])('%s', (query, expected) => {
    const filters = parse(query) as Record<string, unknown>;
    expect(Object.fromEntries(Object.keys(expected).map((key) => [key, filters[key]]))).toEqual(expected);
  });
});

describe('encodeSessionFilters', () => {
  it('writes the keys in their fixed order and leaves defaults out', () => {
    const filters: SessionFilters = {
      page: 2,
      direction: 'asc',
      sort: 'messageCount',
      unmatchedOnly: true,
      tokensMax: 5000,
      tokensMin: 1000,
      durationMaxMinutes: 90,
      durationMinMinutes: 0.5,
      to: '2026-03-18',
      from: '2026-03-01',
      projectId: 'alpha 1',
      source: 'claude',
      dateRange: 'custom',
    };
    expect(encodeSessionFilters(filters).toString()).toBe(
      'range=custom&source=claude&project=alpha+1&from=2026-03-01&to=2026-03-18&dmin=0.5&dmax=90&tmin=1000&tmax=5000&unmatched=true&sort=messageCount&dir=asc&page=2',
    );
  });

  it('always writes the range, nothing else for the defaults', () => {
    expect(encodeSessionFilters(defaults7d).toString()).toBe('range=7d&from=2026-03-12&to=2026-03-18');
    expect(encodeSessionFilters({ ...defaults7d, from: undefined, to: undefined, dateRange: 'all' }).toString()).toBe('range=all');
  });

  it('reads back what it writes', () => {
    const filters = parse('range=custom&from=2026-01-01&source=codex&dmax=12.5&tmin=7&sort=source&dir=asc&page=4');
    expect(parse(encodeSessionFilters(filters).toString())).toEqual(filters);
  });
});

describe('toGlobalSessionFilters', () => {
  it('bounds the dates at local midnight and at the last millisecond of the day', () => {
    const out = toGlobalSessionFilters(parse('from=2026-03-01&to=2026-03-18'));
    expect(out).toEqual({
      startedAfter: new Date(2026, 2, 1, 0, 0, 0, 0).getTime(),
      startedBefore: new Date(2026, 2, 18, 23, 59, 59, 999).getTime(),
    });
  });

  it('sends minutes as whole milliseconds and drops the project while unmatched-only is on', () => {
    const out = toGlobalSessionFilters(parse('range=all&dmin=0.00001&dmax=0.5&project=alpha&unmatched=true&source=claude'));
    expect(out).toEqual({ source: 'claude', durationMinMs: 1, durationMaxMs: 30_000, unmatchedOnly: true });
  });

  // Bounds the commands' integer fields would refuse, making every call fail, are left out.
  test.each([
    ['tmin=1.5&tmax=5000', { tokensMax: 5000 }],
    ['tmin=0&tmax=1e30', { tokensMin: 0 }],
    ['tmin=+12', { tokensMin: 12 }],
    ['dmax=1e300', {}],
  ])('%s', (query, expected) => {
    expect(toGlobalSessionFilters(parse(`range=all&${query}`))).toEqual(expected);
  });
});

describe('applyDateRange and formatBoundRange', () => {
  it('replaces the dates by the preset and returns to page 1', () => {
    const custom = { ...parse('from=2026-01-01&to=2026-01-02&page=4') };
    expect(applyDateRange(custom, '30d', NOW)).toMatchObject({ dateRange: '30d', from: '2026-02-17', to: '2026-03-18', page: 1 });
  });

  test.each([
    // "Custom" starts from the dates shown, or from the last 30 days when the range has none
    ['range=7d&page=3', '2026-03-12', '2026-03-18'],
    ['from=2026-01-01&to=2026-01-02', '2026-01-01', '2026-01-02'],
    ['range=all', '2026-02-17', '2026-03-18'],
  ])('Custom after %s covers %s to %s', (query, from, to) => {
    expect(applyDateRange(parse(query), 'custom', NOW)).toMatchObject({ dateRange: 'custom', from, to, page: 1 });
  });

  test.each([
    [1000, 5000, '', '1000-5000'],
    [undefined, 5000, '', '<= 5000'],
    [0.5, undefined, 'm', '>= 0.5m'],
    [5, 90, 'm', '5m-90m'],
    [undefined, undefined, 'm', undefined],
  ])('%s..%s%s gives %s', (min, max, unit, text) => {
    expect(formatBoundRange(min, max, unit)).toBe(text);
  });
});
