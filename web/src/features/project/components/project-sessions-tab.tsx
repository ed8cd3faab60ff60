import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { Link } from 'react-router';
import { SessionsErrorCard, SessionsTableSkeleton, SessionTable } from '@/components/sessions/session-table';
import { projectSessionsQuery } from '@/lib/queries';
import type { SessionSort, SortDirection } from '@/lib/types';

export const PROJECT_SESSIONS_PAGE_SIZE = 50;

export function ProjectSessionsTab({ projectId }: { projectId: string }) {
  const [sort, setSort] = useState<SessionSort>('startedAt');
  const [direction, setDirection] = useState<SortDirection>('desc');
  const [page, setPage] = useState(1);
  const sessions = useQuery({
    ...projectSessionsQuery(projectId, { sort, direction, page, pageSize: PROJECT_SESSIONS_PAGE_SIZE }),
    enabled: projectId !== '',
  });

  if (sessions.isError) {
    return <SessionsErrorCard />;
  }
  if (sessions.data === undefined) {
    return <SessionsTableSkeleton />;
  }

  const answer = sessions.data;
  return (
    <section className="chart-card" aria-label="Sessions">
      <div className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Sessions</h2>
          <p className="chart-card-subtitle">Sessions attributed to this project.</p>
        </div>
        <Link className="secondary-link" to={`/sessions?project=${encodeURIComponent(projectId)}`}>
          See all sessions
        </Link>
      </div>
      {answer.total === 0 ? (
        <div className="empty-state">
          <h3>No sessions for this project</h3>
          <p>Sessions attributed to this project will appear here after indexing.</p>
        </div>
      ) : (
        <SessionTable
          rows={answer.rows}
          total={answer.total}
          page={answer.page}
          pageSize={answer.pageSize}
          sort={sort}
          direction={direction}
          onSortChange={(nextSort, nextDirection) => {
            setSort(nextSort);
            setDirection(nextDirection);
            setPage(1);
          }}
          onPageChange={setPage}
        />
      )}
    </section>
  );
}
