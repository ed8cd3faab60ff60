// The plot frame shared by every chart: size, margins, grid, axis ticks, bar shape, hover box.

import type { ReactElement, ReactNode } from 'react';
import { BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis, type XAxisProps } from 'recharts';
import { formatCompact, formatCount } from '@/lib/format';
import { ChartTooltip } from './chart-card';
import { dayTicks, type DayKey } from './day-axis';

export const PLOT_HEIGHT = 200;
export const PLOT_MARGIN = { top: 8, right: 12, bottom: 0, left: 0 };
export const GRID_PROPS = { strokeDasharray: '3 3', stroke: '#E5E7EB' } as const;
export const AXIS_PROPS = {
  // A token, so the ticks read on the dark card too (recharts puts it in the inline style).
  tick: { fill: 'var(--app-chart-tick)', fontSize: 12 },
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

export const countValue = (value: unknown) => String(formatCount(value));

/** A day axis: every day a category, labelled at the calendar step that fits. */
export function dayAxis(days: readonly DayKey[]): Pick<XAxisProps, 'ticks' | 'interval' | 'tickFormatter'> {
  const { ticks, format } = dayTicks(days);
  return { ticks, interval: 0, tickFormatter: (key: string) => format(key) };
}

export type BarPlotProps = {
  data: readonly object[] | undefined;
  /** The category member; `xAxis` adds tick settings of its own. */
  xKey: string;
  xAxis?: Pick<XAxisProps, 'ticks' | 'interval' | 'tickFormatter'>;
  /** "tokens": a wider value axis with compact ticks; "count": whole numbers only. */
  values?: 'count' | 'tokens';
  /** The bars, and anything else drawn inside the chart (a legend). */
  children: ReactNode;
};

/** A bar plot in the shared frame: grid, category axis, value axis and the counting hover box. */
export function BarPlot({ data, xKey, xAxis, values = 'count', children }: BarPlotProps) {
  return (
    <PlotContainer>
      <BarChart data={data} margin={PLOT_MARGIN}>
        <CartesianGrid {...GRID_PROPS} />
        <XAxis dataKey={xKey} {...xAxis} {...AXIS_PROPS} />
        {values === 'tokens' ? (
          <YAxis width={TOKEN_Y_AXIS_WIDTH} tickFormatter={(v: number) => formatCompact(v)} {...AXIS_PROPS} />
        ) : (
          <YAxis width={Y_AXIS_WIDTH} allowDecimals={false} {...AXIS_PROPS} />
        )}
        {chartTooltip(countValue)}
        {children}
      </BarChart>
    </PlotContainer>
  );
}
