// The plot frame shared by every chart: size, margins, grid, axis ticks, bar shape, hover box.

import type { ReactElement, ReactNode } from 'react';
import { BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis, type XAxisProps } from 'recharts';
import { formatCount } from '@/lib/format';
import { ChartTooltip } from './chart-card';
import { dayTicks, dayTitle, type DayKey } from './day-axis';
import { countTick, roundTicks, rowsMax, tokenTick } from './value-axis';

export const PLOT_HEIGHT = 200;
// Room at the top for the axis' unit, and at the right for half of the last date label, which
// is centred on the axis' last day.
export const PLOT_MARGIN = { top: 20, right: 28, bottom: 0, left: 0 };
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

/** The unit of a value axis, written over it. */
export function AxisUnit({ unit }: { unit: string }) {
  return <p className="chart-axis-unit">{unit}</p>;
}

/**
 * The library tooltip with our hover box as its content; `labelFormatter` writes the category
 * as the axis does (a day as "Sat, Dec 12, 2026", never "2026-12-12").
 */
export function chartTooltip(valueFormatter: (value: unknown) => string, labelFormatter?: (label: unknown) => string) {
  return (
    <Tooltip
      cursor={{ fill: 'rgba(148, 163, 184, 0.15)', stroke: 'rgba(148, 163, 184, 0.4)' }}
      isAnimationActive={false}
      content={(props) => (
        <ChartTooltip
          active={props.active}
          label={labelFormatter != null && props.label != null ? labelFormatter(props.label) : props.label}
          payload={props.payload as never}
          valueFormatter={valueFormatter}
        />
      )}
    />
  );
}

export const countValue = (value: unknown) => String(formatCount(value));

export type CategoryAxis = Pick<XAxisProps, 'ticks' | 'interval' | 'tickFormatter'> & {
  /** The category as the hover box names it. */
  title?: (category: unknown) => string;
};

/** A day axis: every day a category, labelled at the calendar step that fits. */
export function dayAxis(days: readonly DayKey[]): CategoryAxis {
  const { ticks, format } = dayTicks(days);
  return { ticks, interval: 0, tickFormatter: (key: string) => format(key), title: (key) => dayTitle(String(key)) };
}

export type BarPlotProps = {
  data: readonly object[] | undefined;
  /** The category member; `xAxis` adds tick settings of its own. */
  xKey: string;
  xAxis?: CategoryAxis;
  /** "tokens": a wider value axis with compact ticks; "count": whole numbers only. */
  values?: 'count' | 'tokens';
  /** The members drawn, and whether they stand on one another: the axis reaches their top. */
  series: readonly string[];
  stacked?: boolean;
  /** What the values count ("Sessions", "Tokens"), written over the value axis. */
  unit: string;
  /** The bars, and anything else drawn inside the chart (a legend). */
  children: ReactNode;
};

/**
 * A bar plot in the shared frame: grid, category axis, a value axis at round steps from 0 to
 * the first round value over the tallest bar, its unit, and the counting hover box.
 */
export function BarPlot({ data, xKey, xAxis, values = 'count', series, stacked = false, unit, children }: BarPlotProps) {
  const { title, ...categoryAxis } = xAxis ?? {};
  const ticks = roundTicks(rowsMax(data ?? [], series, stacked), { whole: true });
  return (
    <>
      <AxisUnit unit={unit} />
      <PlotContainer>
        <BarChart data={data} margin={PLOT_MARGIN}>
          <CartesianGrid {...GRID_PROPS} />
          <XAxis dataKey={xKey} {...categoryAxis} {...AXIS_PROPS} />
          <YAxis
            width={values === 'tokens' ? TOKEN_Y_AXIS_WIDTH : Y_AXIS_WIDTH}
            ticks={ticks}
            domain={[0, ticks.at(-1)!]}
            interval={0}
            allowDecimals={false}
            tickFormatter={values === 'tokens' ? tokenTick : countTick}
            {...AXIS_PROPS}
          />
          {chartTooltip(countValue, title)}
          {children}
        </BarChart>
      </PlotContainer>
    </>
  );
}
