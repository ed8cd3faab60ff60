import { describe, expect, test } from 'vitest';
import { sparklineBars } from '../sparkline';

const X = [0.8, 8.8, 16.8, 24.8, 32.8, 40.8, 48.8];

describe('sparklineBars', () => {
  // Heights as the chart library drew them at 56 × 24 px, scaled to the busiest day with a 4 px stub.
  test.each<[number[], number[]]>([
    [[2, 0, 3, 5, 1, 0, 4], [9.6, 4, 14.4, 24, 4.8, 4, 19.2]],
    [[0, 0, 0, 0, 0, 0, 0], [4, 4, 4, 4, 4, 4, 4]],
    [[0, 0, 0, 0, 1, 0, 0], [4, 4, 4, 4, 24, 4, 4]],
    [[7, 6, 5, 4, 3, 2, 1], [24, 20.5714, 17.1429, 13.7143, 10.2857, 6.8571, 4]],
    [[1000, 0, 1, 2, 3, 4, 5], [24, 4, 4, 4, 4, 4, 4]],
  ])('%j', (counts, heights) => {
    const bars = sparklineBars(counts);
    expect(bars.map((b) => b.x)).toEqual(X);
    expect(bars.map((b) => b.width)).toEqual(X.map(() => 6));
    expect(bars.map((b) => b.height)).toEqual(heights);
    expect(bars.map((b) => b.y)).toEqual(heights.map((h) => Math.round((24 - h) * 1e4) / 1e4));
  });

  test('rounds the two top corners and stands on the bottom edge', () => {
    const [first, second] = sparklineBars([2, 0, 3, 5, 1, 0, 4]);
    expect(first!.path).toBe('M0.8,16.4A 2,2,0,0,1,2.8,14.4L 4.8,14.4A 2,2,0,0,1,6.8,16.4L 6.8,24L 0.8,24Z');
    expect(second!.path).toBe('M8.8,22A 2,2,0,0,1,10.8,20L 12.8,20A 2,2,0,0,1,14.8,22L 14.8,24L 8.8,24Z');
  });
});
