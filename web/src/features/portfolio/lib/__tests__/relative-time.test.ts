import { describe, expect, test } from 'vitest';
import { formatRelativeTime, progressFigure } from '../relative-time';

const NOW_MS = 1_800_000_000_000;
const NOW_S = NOW_MS / 1000;

describe('formatRelativeTime', () => {
  test.each<[number | null, string]>([
    [null, 'No activity yet'],
    [0, 'No activity yet'],
    [NOW_S - 59, 'Just now'],
    [NOW_S - 60, '1m ago'],
    [NOW_S - 3_599, '59m ago'],
    [NOW_S - 3_600, '1h ago'],
    [NOW_S - 86_399, '23h ago'],
    [NOW_S - 86_400, '1d ago'],
    [NOW_S - 10 * 86_400, '10d ago'],
    [NOW_S + 500, 'Just now'],
  ])('%j → %s', (t, text) => {
    expect(formatRelativeTime(t, NOW_MS + 999)).toBe(text);
  });
});

describe('progressFigure', () => {
  test.each([
    [99.5, 100],
    [100.4, 100],
    [-3, 0],
    [12.49, 12],
    [12.5, 13],
    [0, 0],
  ])('%d → %d', (pct, shown) => {
    expect(progressFigure(pct)).toBe(shown);
  });
});
