import { Bar, BarChart, YAxis } from 'recharts';
import type { PortfolioProjectCardDto } from '@/lib/types';

/** Seven UTC days of session counts as tiny bars; a day without sessions shows a 4 px stub. */
export function SessionSparkline({ project }: { project: PortfolioProjectCardDto }) {
  const total = project.sessionsLast7d;
  const data = project.sessionSparkline7d;
  const top = Math.max(1, ...data.map((day) => day.count));
  const name = `${total} sessions in the last 7 days`;
  return (
    <div className="session-sparkline-row">
      <span className="session-sparkline-label">
        {total > 0 ? '7d sessions' : 'No sessions in 7d'}
        <span className="sr-only">{name}</span>
      </span>
      <div className="session-sparkline" role="img" aria-label={name}>
        <BarChart width={56} height={24} data={data} margin={{ top: 0, right: 0, bottom: 0, left: 0 }} accessibilityLayer={false}>
          <YAxis hide domain={[0, top]} />
          <Bar dataKey="count" fill="#2563EB" radius={[2, 2, 0, 0]} minPointSize={4} isAnimationActive={false} />
        </BarChart>
      </div>
    </div>
  );
}
