import { Bar, CartesianGrid, Line, LineChart, XAxis, YAxis } from 'recharts';
import type { ChartRange, ProjectChartDataDto } from '@/lib/types';
import { ChartCard } from './chart-card';
import { averageDurationRows, chartRangeLabel, type AverageDurationRow } from './chart-data';
import {
  AxisUnit,
  AXIS_PROPS,
  BAR_PROPS,
  BarPlot,
  chartTooltip,
  dayAxis,
  GRID_PROPS,
  PLOT_MARGIN,
  PlotContainer,
  Y_AXIS_WIDTH,
} from './chart-frame';
import { fillDays, weekKeysBetween, weekLabel, weekTitle, type DayKey } from './day-axis';
import { durationAxis, durationText, rowsMax } from './value-axis';

type ProjectChartProps<K extends keyof ProjectChartDataDto> = {
  range: ChartRange;
  loading: boolean;
  data: ProjectChartDataDto[K] | undefined;
};

/** The daily charts share one axis: every day of the range (`projectChartDays`). */
type DailyChartProps<K extends keyof ProjectChartDataDto> = ProjectChartProps<K> & { days: readonly DayKey[] };

export function SessionsPerDayChart({ range, loading, data, days }: DailyChartProps<'sessionsPerDay'>) {
  return (
    <ChartCard title="Sessions per day" subtitle={`${chartRangeLabel(range)} session volume`} loading={loading} empty={!data?.length}>
      <BarPlot data={fillDays(data ?? [], days, (date) => ({ date, count: 0 }))} xKey="date" xAxis={dayAxis(days)} series={['count']} unit="Sessions">
        <Bar dataKey="count" name="Sessions" fill="#2563EB" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}

export function TokensPerDayChart({ range, loading, data, days }: DailyChartProps<'tokensPerDay'>) {
  return (
    <ChartCard title="Tokens per day" subtitle={`${chartRangeLabel(range)} attributed token totals`} loading={loading} empty={!data?.length}>
      <BarPlot
        data={fillDays(data ?? [], days, (date) => ({ date, tokens: 0 }))}
        xKey="date"
        xAxis={dayAxis(days)}
        values="tokens"
        series={['tokens']}
        unit="Tokens"
      >
        <Bar dataKey="tokens" name="Tokens" fill="#7C3AED" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}

export function AverageDurationChart({ range, loading, data, days }: DailyChartProps<'averageDurationPerDay'>) {
  const rows = fillDays<AverageDurationRow>(averageDurationRows(data ?? []), days, (date) => ({ date, averageMinutes: null }));
  // Minutes up to an hour and a half, hours past it ("6h", not "380m").
  const axis = durationAxis(rowsMax(rows, ['averageMinutes'], false));
  const { title, ...categoryAxis } = dayAxis(days);
  return (
    <ChartCard
      title="Average duration"
      subtitle={`${chartRangeLabel(range)} wall-clock session duration`}
      loading={loading}
      empty={!data?.length}
    >
      <AxisUnit unit={axis.unit} />
      <PlotContainer>
        <LineChart data={rows} margin={PLOT_MARGIN}>
          <CartesianGrid {...GRID_PROPS} />
          <XAxis dataKey="date" {...categoryAxis} {...AXIS_PROPS} />
          <YAxis
            width={Y_AXIS_WIDTH}
            ticks={axis.ticks}
            domain={[0, axis.ticks.at(-1)!]}
            interval={0}
            tickFormatter={axis.format}
            {...AXIS_PROPS}
          />
          {chartTooltip((value) => durationText(Number(value)), title)}
          {/* Straight segments between neighbouring days, and a gap over a day without sessions:
              a curve through the gap would draw durations that were never measured. */}
          <Line
            type="linear"
            connectNulls={false}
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
  const rows = data ?? [];
  // Weeks without a completed plan keep their place between the first and the last week.
  const weeks = rows.length > 0 ? weekKeysBetween(rows[0]!.week, rows.at(-1)!.week) : [];
  const byWeek = new Map(rows.map((row) => [row.week, row]));
  const covered = weeks.length > 0 && rows.every((row) => weeks.includes(row.week));
  const filled = covered ? weeks.map((week) => byWeek.get(week) ?? { week, completedPlans: 0 }) : rows;
  return (
    <ChartCard
      title="Milestone velocity"
      subtitle={`${chartRangeLabel(range)} completed plans per week`}
      loading={loading}
      empty={!data?.length}
    >
      <BarPlot
        data={filled}
        xKey="week"
        xAxis={{ tickFormatter: (week: string) => weekLabel(week), title: (week) => weekTitle(String(week)) }}
        series={['completedPlans']}
        unit="Completed plans"
      >
        <Bar dataKey="completedPlans" name="Completed plans" fill="#059669" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}
