import { SessionsErrorCard, SessionsTableSkeleton, SessionTable } from '@/components/sessions/session-table';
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
    return <SessionsErrorCard />;
  }
  if (isLoading) {
    return <SessionsTableSkeleton />;
  }
  return (
    <div className="chart-card sessions-table-card">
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
