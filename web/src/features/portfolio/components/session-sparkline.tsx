import type { PortfolioProjectCardDto } from '@/lib/types';
import { SPARKLINE_HEIGHT, SPARKLINE_WIDTH, sparklineBars } from '../lib/sparkline';

/** Seven UTC days of session counts as tiny bars; a day without sessions shows a 4 px stub. */
export function SessionSparkline({ project }: { project: PortfolioProjectCardDto }) {
  const total = project.sessionsLast7d;
  const bars = sparklineBars(project.sessionSparkline7d.map((day) => day.count));
  const name = `${total} sessions in the last 7 days`;
  return (
    <div className="session-sparkline-row">
      <span className="session-sparkline-label">
        {total > 0 ? '7d sessions' : 'No sessions in 7d'}
        <span className="sr-only">{name}</span>
      </span>
      <div className="session-sparkline" role="img" aria-label={name}>
        <svg width={SPARKLINE_WIDTH} height={SPARKLINE_HEIGHT} viewBox={`0 0 ${SPARKLINE_WIDTH} ${SPARKLINE_HEIGHT}`} aria-hidden="true">
          {bars.map((bar, i) => (
            <path key={i} fill="#2563EB" d={bar.path} />
          ))}
        </svg>
      </div>
    </div>
  );
}
