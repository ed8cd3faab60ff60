import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { ChartsErrorCard } from '@/components/charts/chart-card';
import { projectChartDays } from '@/components/charts/day-axis';
import {
  AverageDurationChart,
  MilestoneVelocityChart,
  SessionsPerDayChart,
  TokensPerDayChart,
} from '@/components/charts/lazy-charts';
import { Button } from '@/components/ui/button';
import { projectChartsQuery } from '@/lib/queries';
import type { ChartRange } from '@/lib/types';

const RANGES: { range: ChartRange; label: string }[] = [
  { range: '7d', label: '7d' },
  { range: '30d', label: '30d' },
  { range: '90d', label: '90d' },
  { range: 'all', label: 'All' },
];

export function ProjectChartsTab({ projectId }: { projectId: string }) {
  const [range, setRange] = useState<ChartRange>('30d');
  const charts = useQuery({ ...projectChartsQuery(projectId, range), enabled: projectId !== '' });

  if (charts.isError) return <ChartsErrorCard />;
  const loading = charts.data === undefined;
  const data = charts.data;
  const days = projectChartDays(data, range);
  return (
    <div className="charts-tab">
      <div className="range-selector" role="group" aria-label="Chart range">
        {RANGES.map((option) => (
          <Button
            key={option.range}
            variant="outline"
            size="sm"
            aria-pressed={option.range === range}
            className={
              option.range === range
                ? 'bg-[var(--app-control)] text-[var(--app-control-text)] hover:text-[var(--app-control-text)]'
                : undefined
            }
            onClick={() => setRange(option.range)}
          >
            {option.label}
          </Button>
        ))}
      </div>
      <div className="charts-grid">
        <SessionsPerDayChart range={range} loading={loading} data={data?.sessionsPerDay} days={days} />
        <TokensPerDayChart range={range} loading={loading} data={data?.tokensPerDay} days={days} />
        <AverageDurationChart range={range} loading={loading} data={data?.averageDurationPerDay} days={days} />
        <MilestoneVelocityChart range={range} loading={loading} data={data?.milestoneVelocity} />
      </div>
    </div>
  );
}
