export const SPARKLINE_WIDTH = 56;
export const SPARKLINE_HEIGHT = 24;
/** The least height of a bar, so that a day without sessions still shows. */
const STUB = 4;
const RADIUS = 2;

export type SparklineBar = { x: number; y: number; width: number; height: number; path: string };

const round = (n: number) => Math.round(n * 1e4) / 1e4;

/**
 * One bar per day, scaled to the busiest day and rounded at the top: each day takes an equal
 * band of the width, its bar the band's middle 80 % cut down to whole pixels.
 */
export function sparklineBars(counts: number[]): SparklineBar[] {
  const band = SPARKLINE_WIDTH / Math.max(1, counts.length);
  const width = Math.trunc(band * 0.8);
  const top = Math.max(1, ...counts);
  return counts.map((count, i) => {
    const x = round(i * band + band * 0.1);
    const height = round(Math.max(STUB, (count / top) * SPARKLINE_HEIGHT));
    const y = round(SPARKLINE_HEIGHT - height);
    const r = Math.min(RADIUS, width / 2, height);
    const right = round(x + width);
    const path =
      `M${x},${round(y + r)}A ${r},${r},0,0,1,${round(x + r)},${y}L ${round(right - r)},${y}` +
      `A ${r},${r},0,0,1,${right},${round(y + r)}L ${right},${SPARKLINE_HEIGHT}L ${x},${SPARKLINE_HEIGHT}Z`;
    return { x, y, width, height, path };
  });
}
