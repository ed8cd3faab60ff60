import { SessionTable } from '@/components/sessions/session-table';
import type { GlobalSessionsPageDto, SessionSort, SortDirection } from '@/lib/types';

export type SessionsTableCardProps = {
  pageData: GlobalSessionsPageDto;
  sort: SessionSort;
  direction: SortDirection;
  isLoading: boolean;
  isError: boolean;
  onSortChange: (sort: SessionSort, direction: SortDirection) => void;
  onPageChange: (page: number) => void;
};

export function SessionsTableCard({ pageData, sort, direction, isLoading, isError, onSortChange, onPageChange }: SessionsTableCardProps) {
  if (isError) {
    return (
      <div className="chart-card" role="alert">
        <h2 className="chart-card-title">Sessions could not be loaded</h2>
        <p className="chart-card-subtitle">Rebuild the cache or re-index sessions and try again.</p>
      </div>
    );
  }
  if (isLoading) {
    return (
      <div className="chart-card">
        <div className="table-skeleton" aria-label="Loading sessions" />
      </div>
    );
  }
  return (
    <div className="chart-card">
      <SessionTable
        rows={pageData.rows}
        total={pageData.total}
        page={pageData.page}
        pageSize={pageData.pageSize}
        sort={sort}
        direction={direction}
        showProject
        onSortChange={onSortChange}
        onPageChange={onPageChange}
      />
    </div>
  );
}
