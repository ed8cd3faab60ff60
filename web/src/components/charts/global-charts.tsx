import { Bar } from 'recharts';
import type { GlobalChartDataDto } from '@/lib/types';
import { ChartCard, ChartsErrorCard } from './chart-card';
import {
  buildProjectTokenSeries,
  fillHourBuckets,
  HOUR_TICKS,
  orderWeekdays,
  projectColours,
} from './chart-data';
import { BAR_PROPS, BarPlot, dayAxis } from './chart-frame';
import { fillDays, globalChartDays, type DayKey } from './day-axis';

const STACK = 'stack';

/** The legend under a stacked chart: one chip per series, with the series' colour. */
function SeriesLegend({ label, series }: { label: string; series: { name: string; fill: string }[] }) {
  return (
    <div className="chart-legend-row" aria-label={label}>
      {series.map((s) => (
        <span className="chart-legend-chip" key={s.name}>
          <span className="chart-legend-swatch" style={{ background: s.fill }} aria-hidden="true" />
          {s.name}
        </span>
      ))}
    </div>
  );
}

const SOURCE_SERIES = [
  { key: 'claude', name: 'Claude', fill: '#2563EB' },
  { key: 'codex', name: 'Codex', fill: '#7C3AED' },
];

type ChartProps<K extends keyof GlobalChartDataDto> = { data: GlobalChartDataDto[K]; loading?: boolean };
/** The two daily charts share one axis: every day of the filters' range (`globalChartDays`). */
type DailyChartProps<K extends keyof GlobalChartDataDto> = ChartProps<K> & { days: readonly DayKey[] };

export function SessionsBySourceChart({ data, days, loading = false }: DailyChartProps<'sessionsPerDayBySource'>) {
  return (
    <ChartCard title="Sessions by source" subtitle="Daily Claude and Codex session volume" loading={loading} empty={data.length === 0}>
      <BarPlot
        data={fillDays(data, days, (date) => ({ date, claude: 0, codex: 0 }))}
        xKey="date"
        xAxis={dayAxis(days)}
        series={SOURCE_SERIES.map((s) => s.key)}
        stacked
        unit="Sessions"
      >
        {SOURCE_SERIES.map((s) => (
          <Bar key={s.key} dataKey={s.key} name={s.name} stackId={STACK} fill={s.fill} {...BAR_PROPS} />
        ))}
      </BarPlot>
      <SeriesLegend label="Source chart legend" series={SOURCE_SERIES} />
    </ChartCard>
  );
}

export function TokensByProjectChart({ data, days, loading = false }: DailyChartProps<'tokensPerDayByProject'>) {
  const { series, data: rows } = buildProjectTokenSeries(data, projectColours);
  return (
    <ChartCard title="Tokens by project" subtitle="Daily tokens for top projects" loading={loading} empty={data.length === 0}>
      <BarPlot
        data={fillDays(rows, days, (date) => ({ date }))}
        xKey="date"
        xAxis={dayAxis(days)}
        values="tokens"
        series={series.map((s) => s.key)}
        stacked
        unit="Tokens"
      >
        {series.map((s) => (
          <Bar key={s.key} dataKey={s.key} name={s.name} stackId={STACK} fill={s.fill} {...BAR_PROPS} />
        ))}
      </BarPlot>
      <SeriesLegend label="Project chart legend" series={series} />
    </ChartCard>
  );
}

export function TimeOfDayChart({ data, loading = false }: ChartProps<'timeOfDayHistogram'>) {
  const rows = fillHourBuckets(data);
  return (
    <ChartCard
      title="Time of day"
      subtitle="Sessions by local start hour"
      loading={loading}
      empty={!rows.some((row) => row.count > 0)}
    >
      <BarPlot
        data={rows}
        xKey="hour"
        xAxis={{ ticks: [...HOUR_TICKS], interval: 0, tickFormatter: (h: number) => `${h}:00` }}
        series={['count']}
        unit="Sessions"
      >
        <Bar dataKey="count" name="Sessions" fill="#2563EB" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}

export function DayOfWeekChart({ data, loading = false }: ChartProps<'dayOfWeekDistribution'>) {
  const rows = orderWeekdays(data);
  return (
    <ChartCard
      title="Day of week"
      subtitle="Sessions by local weekday"
      loading={loading}
      empty={!rows.some((row) => row.count > 0)}
    >
      <BarPlot data={rows} xKey="label" series={['count']} unit="Sessions">
        <Bar dataKey="count" name="Sessions" fill="#2563EB" {...BAR_PROPS} />
      </BarPlot>
    </ChartCard>
  );
}

export type GlobalChartsGridProps = {
  chartData: GlobalChartDataDto | undefined;
  /** The filters' first and last day; an open end is taken from the data. */
  dateRange: { from?: DayKey; to?: DayKey };
  isLoading: boolean;
  isError: boolean;
};

export function GlobalChartsGrid({ chartData, dateRange, isLoading, isError }: GlobalChartsGridProps) {
  if (isError) return <ChartsErrorCard />;
  const days = globalChartDays(chartData, dateRange);
  return (
    <div className="charts-grid" aria-label="Global session charts">
      <SessionsBySourceChart data={chartData?.sessionsPerDayBySource ?? []} days={days} loading={isLoading} />
      <TokensByProjectChart data={chartData?.tokensPerDayByProject ?? []} days={days} loading={isLoading} />
      <TimeOfDayChart data={chartData?.timeOfDayHistogram ?? []} loading={isLoading} />
      <DayOfWeekChart data={chartData?.dayOfWeekDistribution ?? []} loading={isLoading} />
    </div>
  );
}
