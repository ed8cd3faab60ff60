import { describe, expect, test } from 'vitest';
import { boundFromText, boundRefusal, defaultSessionFilters, parseSessionFilters } from '../session-filters';

describe('bounds the commands can apply', () => {
  test.each([
    // token counts are whole
    ['2000000', 'tokens', 2_000_000],
    ['2000000.5', 'tokens', undefined],
    ['1e3', 'tokens', 1000],
    ['9007199254740991', 'tokens', 9_007_199_254_740_991],
    ['9007199254740993', 'tokens', undefined],
    ['-4', 'tokens', undefined],
    // minutes may be fractional: they become whole milliseconds
    ['0.5', 'minutes', 0.5],
    ['1e300', 'minutes', undefined],
    ['', 'minutes', undefined],
  ] as const)('%s as %s gives %s', (text, unit, expected) => {
    expect(boundFromText(text, unit)).toBe(expected);
  });

  test.each([
    ['2000000.5', 'tokens', 'Not applied: enter a whole number of 0 or more'],
    ['-1', 'minutes', 'Not applied: enter a number of 0 or more'],
    ['12', 'tokens', undefined],
    ['', 'tokens', undefined],
  ] as const)('a typed %s (%s) is refused with %s', (text, unit, reason) => {
    expect(boundRefusal(text, unit)).toBe(reason);
  });

  test.each([
    ['1000000', 'min', 500, 'Not applied: above the maximum'],
    ['500', 'min', 500, undefined],
    ['4', 'max', 5, 'Not applied: below the minimum'],
    ['5', 'max', undefined, undefined],
    // a text that is no bound at all says that first
    ['-5', 'max', 5, 'Not applied: enter a whole number of 0 or more'],
  ] as const)('a typed %s as the %s beside %s is refused with %s', (text, role, other, reason) => {
    expect(boundRefusal(text, 'tokens', { role, other })).toBe(reason);
  });
});

describe('the page of the URL', () => {
  const defaults = defaultSessionFilters(undefined, new Date(2026, 2, 18, 12));
  test.each([
    ['page=3', 3],
    ['page=1e300', 1],
    ['page=1e2', 100],
    ['page=99999999999999999999', 1],
    ['page=0', 1],
    ['page=2.5', 1],
  ])('%s reads as page %i', (query, page) => {
    expect(parseSessionFilters(new URLSearchParams(query), defaults).page).toBe(page);
  });

  test('a fractional token bound in the URL counts as absent', () => {
    expect(parseSessionFilters(new URLSearchParams('tmin=2000000.5&tmax=5000'), defaults)).toMatchObject({ tokensMax: 5000 });
    expect(parseSessionFilters(new URLSearchParams('tmin=2000000.5'), defaults).tokensMin).toBeUndefined();
  });
});
