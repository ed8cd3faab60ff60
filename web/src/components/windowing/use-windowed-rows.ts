// Drawing a long list or grid only near the viewport. A home with thousands of projects would
// otherwise build (and, on leaving the page, tear down) thousands of cards at once. The rows
// above and below the window are stood in for by the container's padding, so the page keeps its
// full height, its scroll bar and its scroll positions.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

export type WindowedRowsOptions = {
  /** Rows of the list or grid. */
  rowCount: number;
  /** Items per row: the grid's columns, 1 for a list. A grid's items stretch to their row's height. */
  columns?: number;
  /** Off: every row is drawn, as for a short list. */
  enabled: boolean;
  /** Height of a row not yet measured, in px. */
  estimate: number;
  /** How far beyond the visible part rows are drawn, in px. */
  overscan?: number;
  /** The element that scrolls; the window when absent. */
  scrollBox?: RefObject<HTMLElement | null>;
};

export type WindowedRows<T extends HTMLElement> = {
  containerRef: RefObject<T | null>;
  /** The rows drawn: `first` up to, not including, `last`. */
  first: number;
  last: number;
  paddingTop: number;
  paddingBottom: number;
};

type Range = { first: number; last: number; top: number; bottom: number };

const DEFAULT_OVERSCAN = 800;

/** The number of columns of a grid container, kept current as the window is resized. */
export function useGridColumns(ref: RefObject<HTMLElement | null>, enabled: boolean): number {
  const [columns, setColumns] = useState(1);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!enabled || element == null) return;
    const read = () => {
      const tracks = getComputedStyle(element).gridTemplateColumns.split(' ').filter((t) => t !== '' && t !== 'none');
      setColumns(Math.max(1, tracks.length));
    };
    read();
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, enabled]);
  return columns;
}

export function useWindowedRows<T extends HTMLElement>({
  rowCount,
  columns = 1,
  enabled,
  estimate,
  overscan = DEFAULT_OVERSCAN,
  scrollBox,
}: WindowedRowsOptions): WindowedRows<T> {
  const containerRef = useRef<T | null>(null);
  // Measured heights by row; rows not drawn yet count as the average of those measured.
  const heights = useRef(new Map<number, number>());
  const measuredLayout = useRef('');
  const [range, setRange] = useState<Range>({ first: 0, last: Math.min(rowCount, 12), top: 0, bottom: 0 });

  const compute = useCallback(() => {
    const container = containerRef.current;
    if (!enabled || container == null) return;
    const box = scrollBox?.current ?? null;
    const gap = parseFloat(getComputedStyle(container).rowGap) || 0;
    const measured = [...heights.current.values()];
    const typical = measured.length > 0 ? measured.reduce((a, b) => a + b, 0) / measured.length : estimate;
    const height = (row: number) => heights.current.get(row) ?? typical;

    const containerTop = box
      ? container.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop
      : container.getBoundingClientRect().top + window.scrollY;
    const scrolled = box ? box.scrollTop : window.scrollY;
    const viewport = box ? box.clientHeight : window.innerHeight;
    const from = scrolled - containerTop - overscan;
    const to = scrolled - containerTop + viewport + overscan;

    let y = 0;
    let first = -1;
    let last = rowCount;
    let top = 0;
    for (let row = 0; row < rowCount; row++) {
      const bottom = y + height(row);
      if (first < 0 && bottom >= from) {
        first = row;
        top = y;
      }
      if (first >= 0 && y > to) {
        last = row;
        break;
      }
      y = bottom + gap;
    }
    if (first < 0) {
      first = Math.max(0, rowCount - 1);
      top = 0;
      for (let row = 0; row < first; row++) top += height(row) + gap;
    }
    last = Math.min(rowCount, Math.max(last, first + 1));
    let bottom = 0;
    for (let row = last; row < rowCount; row++) bottom += gap + height(row);
    const next = { first, last, top, bottom };
    setRange((current) =>
      current.first === next.first && current.last === next.last && current.top === next.top && current.bottom === next.bottom
        ? current
        : next,
    );
  }, [enabled, estimate, overscan, rowCount, scrollBox]);

  // Follow the scroll and the window's size, at most once per frame.
  useEffect(() => {
    if (!enabled) return;
    let frame = 0;
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(() => ((frame = 0), compute()));
    };
    const target: HTMLElement | Window = scrollBox?.current ?? window;
    target.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    compute();
    return () => {
      target.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
      cancelAnimationFrame(frame);
    };
  }, [compute, enabled, scrollBox]);

  // Measure the drawn rows after each render; a changed height moves the window again.
  useLayoutEffect(() => {
    const container = containerRef.current;
    if (!enabled || container == null) return;
    // Another row count or column count regroups the items: the heights measured no longer apply.
    const layout = `${rowCount}:${columns}`;
    if (measuredLayout.current !== layout) {
      measuredLayout.current = layout;
      heights.current.clear();
    }
    const items = container.children;
    let changed = false;
    for (let i = 0; i < items.length; i += columns) {
      const row = range.first + i / columns;
      const h = items[i]!.getBoundingClientRect().height;
      if (h > 0 && Math.abs((heights.current.get(row) ?? -1) - h) > 0.5) {
        heights.current.set(row, h);
        changed = true;
      }
    }
    if (changed) compute();
  });


  if (!enabled) return { containerRef, first: 0, last: rowCount, paddingTop: 0, paddingBottom: 0 };
  const last = Math.min(range.last, rowCount);
  const first = Math.min(range.first, Math.max(0, last - 1));
  return { containerRef, first, last, paddingTop: range.top, paddingBottom: range.bottom };
}
