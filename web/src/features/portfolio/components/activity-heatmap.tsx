import { memo, useId, useState, type KeyboardEvent } from 'react';
import type { PortfolioHeatmapDayDto } from '@/lib/types';
import { buildHeatmapGrid, CELL_SIZE, type HeatmapCell, type HeatmapScaleStep } from '../lib/heatmap';

/** Where a key moves the focused day: a column is a week, a row a weekday. */
const KEY_STEPS: Record<string, number> = { ArrowLeft: -7, ArrowRight: 7, ArrowUp: -1, ArrowDown: 1 };

/**
 * Sessions started per local day over the last 90 days; read-only. Each day's tooltip opens
 * under the pointer and, for the keyboard, on the focused day: the grid is one stop of the tab
 * order (today first), the arrow keys move by day and week, Home and End to the range's ends.
 * Memoised like the cards.
 */
export const ActivityHeatmap = memo(function ActivityHeatmap({ days }: { days: PortfolioHeatmapDayDto[] }) {
  const grid = buildHeatmapGrid(days);
  const tooltipId = useId();
  const [focused, setFocused] = useState<string | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const byDate = new Map(grid.cells.map((cell, i) => [cell.date, i]));
  const focusedIndex = focused != null ? byDate.get(focused) : undefined;
  const tabStop = focusedIndex ?? grid.cells.length - 1;
  const shownDate = hovered ?? focused;
  const shown = shownDate != null ? grid.cells[byDate.get(shownDate) ?? -1] : undefined;

  const move = (event: KeyboardEvent<SVGSVGElement>) => {
    const from = focusedIndex ?? grid.cells.length - 1;
    let to: number | undefined;
    if (event.key in KEY_STEPS) to = from + KEY_STEPS[event.key]!;
    else if (event.key === 'Home') to = 0;
    else if (event.key === 'End') to = grid.cells.length - 1;
    else if (event.key === 'Escape') {
      setHovered(null);
      (event.target as SVGElement).blur?.();
      return;
    } else return;
    event.preventDefault();
    // Cells run day after day, so a step of 7 is a week; past the range's ends the focus stays.
    const target = grid.cells[Math.min(Math.max(to, 0), grid.cells.length - 1)];
    if (target == null) return;
    event.currentTarget.querySelector<SVGRectElement>(`rect[data-date="${target.date}"]`)?.focus();
  };

  return (
    <section className="chart-card activity-heatmap-card" aria-label="Activity heatmap for the last 90 days">
      <div className="chart-card-header">
        <h2 className="chart-card-title">Activity: last 90 days</h2>
      </div>
      <div className="heatmap-wrapper">
        <div className="heatmap-container">
          <svg
            viewBox={`0 0 ${grid.width} ${grid.height}`}
            style={{ width: grid.width }}
            role="group"
            aria-label="Sessions per day, last 90 days"
            onKeyDown={move}
            onMouseLeave={() => setHovered(null)}
          >
            {grid.monthLabels.map((label) => (
              <text key={`m-${label.x}`} x={label.x} y={label.y} aria-hidden="true">
                {label.text}
              </text>
            ))}
            {grid.weekdayLabels.map((label) => (
              <text key={label.text} className="heatmap-weekday-label" x={label.x} y={label.y} aria-hidden="true">
                {label.text}
              </text>
            ))}
            {grid.cells.map((cell, i) => (
              <rect
                key={cell.date}
                className={`heatmap-cell-${cell.level}`}
                data-date={cell.date}
                x={cell.x}
                y={cell.y}
                width={CELL_SIZE}
                height={CELL_SIZE}
                rx={1}
                role="img"
                tabIndex={i === tabStop ? 0 : -1}
                aria-label={cell.title}
                aria-describedby={shown?.date === cell.date ? tooltipId : undefined}
                onFocus={() => setFocused(cell.date)}
                onBlur={() => setFocused((current) => (current === cell.date ? null : current))}
                onMouseEnter={() => setHovered(cell.date)}
              />
            ))}
          </svg>
          {shown != null ? <HeatmapTooltip id={tooltipId} cell={shown} width={grid.width} height={grid.height} /> : null}
        </div>
        <HeatmapScale steps={grid.scale} />
      </div>
    </section>
  );
});

/** The day's figures over its cell, placed in the drawing's own units so it follows its scale. */
function HeatmapTooltip({ id, cell, width, height }: { id: string; cell: HeatmapCell; width: number; height: number }) {
  const left = ((cell.x + CELL_SIZE / 2) / width) * 100;
  const top = (cell.y / height) * 100;
  // Past the drawing's middle the tooltip opens to the left of its day, so it stays inside.
  const side = left > 50 ? 'heatmap-tooltip-left' : 'heatmap-tooltip-right';
  return (
    <div id={id} role="tooltip" className={`heatmap-tooltip ${side}`} style={{ left: `${left}%`, top: `${top}%` }}>
      {cell.title}
    </div>
  );
}

/** The level colours, each with the sessions a day it stands for (the window's own quintiles). */
function HeatmapScale({ steps }: { steps: HeatmapScaleStep[] }) {
  return (
    <div className="heatmap-scale" role="list" aria-label="Colour scale: sessions started per day">
      <span className="heatmap-scale-title" aria-hidden="true">
        Sessions a day
      </span>
      {steps.map((step) => (
        <span key={step.level} className="heatmap-scale-step" role="listitem" aria-label={`${step.text} sessions`}>
          <svg viewBox={`0 0 ${CELL_SIZE} ${CELL_SIZE}`} width={CELL_SIZE} height={CELL_SIZE} aria-hidden="true">
            <rect className={`heatmap-cell-${step.level}`} x={0} y={0} width={CELL_SIZE} height={CELL_SIZE} rx={1} />
          </svg>
          <span aria-hidden="true">{step.text}</span>
        </span>
      ))}
    </div>
  );
}


export function ActivityHeatmapSkeleton() {
  return (
    <section className="chart-card activity-heatmap-card" aria-label="Loading activity heatmap">
      <div className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Activity heatmap</h2>
          <p className="chart-card-subtitle">Loading 90 days of session activity</p>
        </div>
      </div>
      <div className="heatmap-skeleton labeled-skeleton">Activity loading</div>
    </section>
  );
}
