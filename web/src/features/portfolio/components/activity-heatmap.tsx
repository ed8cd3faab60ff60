import { memo } from 'react';
import type { PortfolioHeatmapDayDto } from '@/lib/types';
import { buildHeatmapGrid, CELL_PITCH, CELL_SIZE } from '../lib/heatmap';

/** Sessions started per local day over the last 90 days; read-only, tooltips only. Memoised like the cards. */
export const ActivityHeatmap = memo(function ActivityHeatmap({ days }: { days: PortfolioHeatmapDayDto[] }) {
  const grid = buildHeatmapGrid(days);
  return (
    <section className="chart-card activity-heatmap-card" aria-label="Activity heatmap for the last 90 days">
      <div className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Activity: last 90 days</h2>
          <p className="chart-card-subtitle">Sessions started per day</p>
        </div>
      </div>
      <div className="heatmap-wrapper">
        <div className="heatmap-container">
          <svg viewBox={`0 0 ${grid.width} ${grid.height}`} role="img" aria-label="Sessions per day, last 90 days">
            {grid.monthLabels.map((label) => (
              <text key={`m-${label.x}`} x={label.x} y={label.y}>
                {label.text}
              </text>
            ))}
            {grid.weekdayLabels.map((label) => (
              <text key={label.text} className="heatmap-weekday-label" x={label.x} y={label.y}>
                {label.text}
              </text>
            ))}
            {grid.cells.map((cell) => (
              <rect
                key={cell.date}
                className={`heatmap-cell-${cell.level}`}
                data-date={cell.date}
                x={cell.x}
                y={cell.y}
                width={CELL_SIZE}
                height={CELL_SIZE}
                rx={1}
              >
                <title>{cell.title}</title>
              </rect>
            ))}
          </svg>
        </div>
      </div>
      <HeatmapScale />
    </section>
  );
});

const SCALE_LEVELS = [0, 1, 2, 3, 4, 5];

/** "Less", the six level colours, "More": the levels are the window's own quintiles. */
function HeatmapScale() {
  return (
    <div className="heatmap-scale" title="Each blue holds a fifth of the days with sessions">
      <span>Less</span>
      <svg
        viewBox={`0 0 ${SCALE_LEVELS.length * CELL_PITCH - 2} ${CELL_SIZE}`}
        width={SCALE_LEVELS.length * CELL_PITCH - 2}
        height={CELL_SIZE}
        role="img"
        aria-label="Colour scale from fewer to more sessions"
      >
        {SCALE_LEVELS.map((level) => (
          <rect key={level} className={`heatmap-cell-${level}`} x={level * CELL_PITCH} y={0} width={CELL_SIZE} height={CELL_SIZE} rx={1} />
        ))}
      </svg>
      <span>More</span>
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
