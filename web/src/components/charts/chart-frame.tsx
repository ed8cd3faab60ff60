// The plot frame shared by every chart: size, margins, grid, axis ticks, bar shape, hover box.

import type { ReactElement } from 'react';
import { ResponsiveContainer, Tooltip } from 'recharts';
import { ChartTooltip } from './chart-card';

export const PLOT_HEIGHT = 200;
export const PLOT_MARGIN = { top: 8, right: 12, bottom: 0, left: 0 };
export const GRID_PROPS = { strokeDasharray: '3 3', stroke: '#E5E7EB' } as const;
export const AXIS_PROPS = {
  tick: { fill: '#6B7280', fontSize: 12 },
  tickLine: false,
  axisLine: { stroke: '#E5E7EB' },
} as const;
export const Y_AXIS_WIDTH = 44;
export const TOKEN_Y_AXIS_WIDTH = 52;
export const BAR_PROPS = { fillOpacity: 0.8, radius: [2, 2, 0, 0] as [number, number, number, number] };

export function PlotContainer({ children }: { children: ReactElement }) {
  return (
    <ResponsiveContainer width="100%" height={PLOT_HEIGHT}>
      {children}
    </ResponsiveContainer>
  );
}

/** The library tooltip with our hover box as its content. */
export function chartTooltip(valueFormatter: (value: unknown) => string) {
  return (
    <Tooltip
      cursor={{ fill: 'rgba(148, 163, 184, 0.15)', stroke: 'rgba(148, 163, 184, 0.4)' }}
      isAnimationActive={false}
      content={(props) => (
        <ChartTooltip
          active={props.active}
          label={props.label}
          payload={props.payload as never}
          valueFormatter={valueFormatter}
        />
      )}
    />
  );
}
