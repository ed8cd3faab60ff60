import { formatCompact, formatCount } from '@/lib/format';
import type { PortfolioStatsDto } from '@/lib/types';

export function PortfolioStats({ stats }: { stats: PortfolioStatsDto }) {
  const cells: [string, number, string][] = [
    ['Projects tracked', stats.projectsTracked, formatCount(stats.projectsTracked)],
    ['Active milestones', stats.activeMilestones, formatCount(stats.activeMilestones)],
    ['Sessions today', stats.sessionsToday, formatCount(stats.sessionsToday)],
    ['Tokens today', stats.tokensToday, formatCompact(stats.tokensToday)],
  ];
  return (
    <dl className="portfolio-stats" aria-label="Portfolio stats">
      {cells.map(([label, value, shown]) => (
        <div key={label} className="stat-cell">
          <dt>{label}</dt>
          <dd title={formatCount(value)}>{shown}</dd>
        </div>
      ))}
    </dl>
  );
}
