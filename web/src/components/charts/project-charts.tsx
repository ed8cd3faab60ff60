import { Bar, CartesianGrid, Line, LineChart, XAxis, YAxis } from 'recharts';
import type { ChartRange, ProjectChartDataDto } from '@/lib/types';
import { ChartCard } from './chart-card';
import { averageDurationRows, chartRangeLabel } from './chart-data';
import {
  AXIS_PROPS,
  BAR_PROPS,
  BarPlot,
  chartTooltip,
  GRID_PROPS,
  PLOT_MARGIN,
  PlotContainer,
  Y_AXIS_WIDTH,
} from './chart-frame';

type ProjectChartProps<K extends keyof ProjectChartDataDto> = {
  range: ChartRange;
  loading: boolean;
  data: ProjectChartDataDto[K] | undefined;
};

export function SessionsPerDayChart({ range, loading, data }: ProjectChartProps<'sessionsPerDay'>) {
  return (
    <ChartCard title="Sessions per day" subtitle={`${chartRangeLabel(range)} session volume`} loading={loading} empty={!data?.length}>
      <BarPlot data={data} xKey="date">
        <Bar dataKey="count" name="Sessions" fill="#2563EB" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}

export function TokensPerDayChart({ range, loading, data }: ProjectChartProps<'tokensPerDay'>) {
  return (
    <ChartCard title="Tokens per day" subtitle={`${chartRangeLabel(range)} attributed token totals`} loading={loading} empty={!data?.length}>
      <BarPlot data={data} xKey="date" values="tokens">
        <Bar dataKey="tokens" name="Tokens" fill="#7C3AED" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}

export function AverageDurationChart({ range, loading, data }: ProjectChartProps<'averageDurationPerDay'>) {
  return (
    <ChartCard
      title="Average duration"
      subtitle={`${chartRangeLabel(range)} wall-clock session duration`}
      loading={loading}
      empty={!data?.length}
    >
      <PlotContainer>
        <LineChart data={averageDurationRows(data ?? [])} margin={PLOT_MARGIN}>
          <CartesianGrid {...GRID_PROPS} />
          <XAxis dataKey="date" {...AXIS_PROPS} />
          <YAxis width={Y_AXIS_WIDTH} allowDecimals={false} tickFormatter={(v: number) => `${v}m`} {...AXIS_PROPS} />
          {chartTooltip((value) => `${String(value)} min`)}
          <Line
            type="monotone"
            dataKey="averageMinutes"
            name="Average duration"
            stroke="#2563EB"
            strokeWidth={2}
            dot={{ r: 3 }}
            activeDot={{ r: 5 }}
            isAnimationActive={false}
          />
        </LineChart>
      </PlotContainer>
    </ChartCard>
  );
}

export function MilestoneVelocityChart({ range, loading, data }: ProjectChartProps<'milestoneVelocity'>) {
  return (
    <ChartCard
      title="Milestone velocity"
      subtitle={`${chartRangeLabel(range)} completed plans per week`}
      loading={loading}
      empty={!data?.length}
    >
      <BarPlot data={data} xKey="week">
        <Bar dataKey="completedPlans" name="Completed plans" fill="#059669" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}
