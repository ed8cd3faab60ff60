import { ArrowDown, ArrowUp, ArrowUpDown } from 'lucide-react';
import { Link } from 'react-router';
import { Button } from '@/components/ui/button';
import { paths } from '@/config/paths';
import { formatCount, shownName } from '@/lib/format';
import type { GlobalSessionRowDto, SessionRowDto, SessionSort, SortDirection } from '@/lib/types';
import { formatSessionDate, formatSessionDuration, SESSION_TABLE_COLUMNS, sourceBadgeLabel } from './session-format';

/** What the table reads of a row; project rows have no project members. */
export type SessionTableRow = Pick<
  SessionRowDto,
  'id' | 'source' | 'startedAt' | 'durationMs' | 'messageCount' | 'tokensIn' | 'tokensOut'
> &
  Partial<Pick<GlobalSessionRowDto, 'projectId' | 'projectName'>>;

export type SessionTableProps = {
  rows: SessionTableRow[];
  total: number;
  page: number;
  pageSize: number;
  sort: SessionSort;
  direction: SortDirection;
  showProject?: boolean;
  onSortChange: (sort: SessionSort, direction: SortDirection) => void;
  onPageChange: (page: number) => void;
};

function SortIcon({ state }: { state: 'ascending' | 'descending' | 'none' }) {
  if (state === 'ascending') return <ArrowUp size={14} aria-hidden="true" />;
  if (state === 'descending') return <ArrowDown size={14} aria-hidden="true" />;
  return <ArrowUpDown size={14} aria-hidden="true" />;
}

export function SessionsErrorCard() {
  return (
    <div className="chart-card" role="alert">
      <h2 className="chart-card-title">Sessions could not be loaded</h2>
      <p className="chart-card-subtitle">Rebuild the cache or re-index sessions and try again.</p>
    </div>
  );
}

/** Stands in for the table until the first page arrives. */
export function SessionsTableSkeleton() {
  return (
    <div className="chart-card">
      <div className="table-skeleton" role="status" aria-label="Loading sessions" />
    </div>
  );
}

/** The rows shown and where they fall in the whole ("201-250 of 250 · Page 3 of 3"). */
export function pagingText(shown: number, total: number, page: number, pageSize: number, pages: number): string {
  const first = (page - 1) * pageSize + 1;
  const rows =
    shown === 0
      ? total === 0
        ? 'No rows'
        : `None of ${formatCount(total)}`
      : `${formatCount(first)}-${formatCount(first + shown - 1)} of ${formatCount(total)}`;
  return `${rows} · Page ${page} of ${pages}`;
}

export function SessionTable({
  rows,
  total,
  page,
  pageSize,
  sort,
  direction,
  showProject = false,
  onSortChange,
  onPageChange,
}: SessionTableProps) {
  const pages = Math.max(1, Math.ceil(total / pageSize));
  const columnCount = SESSION_TABLE_COLUMNS.length + (showProject ? 1 : 0);
  const projectName = (row: SessionTableRow) => (row.projectName != null ? shownName(row.projectName) : (row.projectId ?? ''));

  return (
    <>
      <div className="sessions-table-wrapper">
        {/* Widths come from the columns, not from the rows of the page shown, so paging and
            sorting move nothing; a text too long for its cell is cut and shown whole on hover. */}
        <table className={showProject ? 'sessions-table with-project' : 'sessions-table'}>
          <colgroup>
            {SESSION_TABLE_COLUMNS.map((column) => (
              <col key={column.key} className={`column-${column.key}`} />
            ))}
            {showProject ? <col className="column-project" /> : null}
          </colgroup>
          <thead>
            <tr>
              {SESSION_TABLE_COLUMNS.map((column) => {
                const state = column.key === sort ? (direction === 'asc' ? 'ascending' : 'descending') : 'none';
                const next: SortDirection = column.key === sort && direction === 'desc' ? 'asc' : 'desc';
                return (
                  <th key={column.key} aria-sort={state} className={column.numeric ? 'numeric-cell' : undefined}>
                    <button type="button" className="sortable" onClick={() => onSortChange(column.key, next)}>
                      {column.heading}
                      <SortIcon state={state} />
                    </button>
                  </th>
                );
              })}
              {showProject ? <th>Project</th> : null}
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td className="empty-table-cell" colSpan={columnCount}>
                  No sessions match the current filters.
                </td>
              </tr>
            ) : (
              rows.map((row) => (
                <tr key={row.id}>
                  <td>{formatSessionDate(row.startedAt)}</td>
                  <td>
                    <span className={`source-badge ${row.source}`}>{sourceBadgeLabel(row.source)}</span>
                  </td>
                  <td className="numeric-cell">{formatSessionDuration(row.durationMs)}</td>
                  <td className="numeric-cell">{formatCount(row.messageCount)}</td>
                  <td className="numeric-cell">{formatCount(row.tokensIn)}</td>
                  <td className="numeric-cell">{formatCount(row.tokensOut)}</td>
                  {showProject ? (
                    <td>
                      {row.projectId == null ? (
                        'Unmatched'
                      ) : (
                        <Link className="secondary-link" to={paths.project.href(row.projectId)} title={projectName(row)}>
                          {projectName(row)}
                        </Link>
                      )}
                    </td>
                  ) : null}
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
      <div className="pagination-row">
        <Button variant="outline" size="sm" aria-label="Previous page" disabled={page <= 1} onClick={() => onPageChange(page - 1)}>
          Previous
        </Button>
        <span className="pagination-status">{pagingText(rows.length, total, page, pageSize, pages)}</span>
        <Button variant="outline" size="sm" aria-label="Next page" disabled={page >= pages} onClick={() => onPageChange(page + 1)}>
          Next
        </Button>
      </div>
    </>
  );
}
