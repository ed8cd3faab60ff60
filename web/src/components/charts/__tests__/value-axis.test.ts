import { describe, expect, test } from 'vitest';
import { durationAxis, durationText, roundTicks, rowsMax } from '../value-axis';

describe('roundTicks', () => {
  test.each<[string, number, boolean, number[]]>([
    // Counts: whole steps of 1, 2, 5, 10, ... reaching the tallest bar.
    ['a tallest bar of 36 sessions', 36, true, [0, 10, 20, 30, 40]],
    ['a tallest bar of 3', 3, true, [0, 1, 2, 3]],
    ['one session', 1, true, [0, 1]],
    ['no sessions at all', 0, true, [0, 1]],
    ['a value on a step', 40, true, [0, 10, 20, 30, 40]],
    ['tokens up to 1.4M', 1_400_000, true, [0, 500_000, 1_000_000, 1_500_000]],
    ['tokens up to 450K', 450_000, true, [0, 200_000, 400_000, 600_000]],
    ['counts never step by a fraction', 6, true, [0, 2, 4, 6]],
    // Hours may step by halves.
    ['hours up to 1.8', 1.8, false, [0, 0.5, 1, 1.5, 2]],
    ['hours up to 6.3', 6.3, false, [0, 2, 4, 6, 8]],
  ])('%s', (_name, max, whole, ticks) => {
    expect(roundTicks(max, { whole })).toEqual(ticks);
  });
});

describe('rowsMax', () => {
  const rows = [
    { date: 'a', claude: 3, codex: 4 },
    { date: 'b', claude: 6, codex: null },
  ];
  test.each<[string, boolean, number]>([
    ['stacked series add up', true, 7],
    ['side by side the tallest counts', false, 6],
  ])('%s', (_name, stacked, max) => {
    expect(rowsMax(rows, ['claude', 'codex'], stacked)).toBe(max);
  });
});

describe('durationAxis', () => {
  test.each<[string, number, string, string[]]>([
    ['up to an hour and a half in minutes', 84, 'Minutes', ['0m', '25m', '50m', '75m', '100m']],
    ['past it in hours', 380, 'Hours', ['0h', '2h', '4h', '6h', '8h']],
    ['just past it', 100, 'Hours', ['0h', '0.5h', '1h', '1.5h', '2h']],
  ])('%s', (_name, max, unit, labels) => {
    const axis = durationAxis(max);
    expect(axis.unit).toBe(unit);
    expect(axis.ticks.map(axis.format)).toEqual(labels);
    expect(axis.ticks.at(-1)).toBeGreaterThanOrEqual(max);
  });

  test.each([
    [45, '45 min'],
    [380, '6 h 20 min'],
    [120, '2 h'],
    [59.6, '1 h'],
  ])('%d minutes read "%s"', (minutes, text) => {
    expect(durationText(minutes)).toBe(text);
  });
});
