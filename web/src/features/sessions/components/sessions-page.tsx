import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { GlobalChartsGrid } from '@/components/charts/lazy-charts';
import { formatCount, shownName } from '@/lib/format';
import { globalChartsQuery, globalSessionsQuery, portfolioQuery, settingsQuery } from '@/lib/queries';
import { settingsSaveMutation } from '@/lib/settings-mutation';
import type { GlobalSessionsPageDto, GlobalSessionsRange } from '@/lib/types';
import {
  defaultSessionFilters,
  encodeSessionFilters,
  GLOBAL_SESSIONS_PAGE_SIZE,
  parseSessionFilters,
  sortByName,
  toGlobalSessionFilters,
  type SessionFilters,
} from '../lib/session-filters';
import { ActiveFilterChips, activeChips } from './active-filter-chips';
import { SessionFilterBar } from './session-filter-bar';
import { SessionsLoadingPage } from './sessions-loading-page';
import { SessionsTableCard } from './sessions-table-card';

export function GlobalSessionsPage() {
  const settings = useQuery(settingsQuery());
  if (settings.isPending) return <SessionsLoadingPage />;
  return <SessionsBrowser />;
}

function SessionsBrowser() {
  const client = useQueryClient();
  const settings = useQuery(settingsQuery());
  const portfolio = useQuery(portfolioQuery());
  const save = useMutation(settingsSaveMutation(client));
  const [searchParams, setSearchParams] = useSearchParams();

  const saved = settings.data;
  // "Today" is taken afresh whenever the settings answer changes.
  const defaults = useMemo(() => defaultSessionFilters(saved), [saved]);
  const query = searchParams.toString();
  const filters = useMemo(() => parseSessionFilters(new URLSearchParams(query), defaults), [query, defaults]);
  const commandFilters = useMemo(() => toGlobalSessionFilters(filters), [filters]);
  const pageQuery = { sort: filters.sort, direction: filters.direction, page: filters.page, pageSize: GLOBAL_SESSIONS_PAGE_SIZE };

  const list = useQuery(globalSessionsQuery(commandFilters, pageQuery));
  const charts = useQuery(globalChartsQuery(commandFilters));

  // By name: the portfolio's own order (by activity) is no way to find one among thousands.
  const projects = useMemo(
    () => sortByName((portfolio.data?.projects ?? []).map((project) => ({ id: project.id, name: shownName(project.name) }))),
    [portfolio.data],
  );
  // "Clear all" also empties what was typed in the bound fields, a refused text included,
  // which the filters never held.
  const [clearings, setClearings] = useState(0);

  const write = (next: SessionFilters) => setSearchParams(encodeSessionFilters(next));
  const persistRange = (range: GlobalSessionsRange) => {
    if (saved == null || saved.globalSessionsDefaultRange === range) return;
    // Built from the newest settings when its turn comes, so a hide still being saved is kept.
    save.mutate((latest) => ({ ...latest, globalSessionsDefaultRange: range }));
  };

  const clearAll = () => {
    setClearings((n) => n + 1);
    setSearchParams(new URLSearchParams());
  };

  const emptyPage: GlobalSessionsPageDto = { rows: [], total: 0, page: filters.page, pageSize: GLOBAL_SESSIONS_PAGE_SIZE };
  const count = list.data && !list.isError ? list.data.total : 0;
  // Four charts each saying their period is empty would blame the dates for what the filters did.
  const nothingMatches = list.data != null && !list.isError && list.data.total === 0 && activeChips(filters, projects).length > 0;

  return (
    <div className="page-stack global-sessions-page">
      <header className="app-header">
        <div>
          <h1>Sessions</h1>
          <p>{formatCount(count)} sessions</p>
        </div>
      </header>
      <SessionFilterBar key={clearings} filters={filters} projects={projects} onChange={write} onDateRangePersist={persistRange} />
      <ActiveFilterChips filters={filters} projects={projects} onChange={write} onClearAll={clearAll} />
      {nothingMatches ? (
        <NoMatchingSessions />
      ) : (
        <GlobalChartsGrid
          chartData={charts.data}
          dateRange={{ from: filters.from, to: filters.to }}
          isLoading={charts.isPending}
          isError={charts.isError}
        />
      )}
      <SessionsTableCard
        pageData={list.data ?? emptyPage}
        sort={filters.sort}
        direction={filters.direction}
        isLoading={list.isPending}
        isError={list.isError}
        onSortChange={(sort, direction) => write({ ...filters, sort, direction, page: 1 })}
        onPageChange={(page) => write({ ...filters, page })}
      />
    </div>
  );
}

function NoMatchingSessions() {
  return (
    <section className="chart-card no-matching-sessions" role="status" aria-label="No matching sessions">
      <h2 className="chart-card-title">No sessions match the current filters.</h2>
      <p className="chart-card-subtitle">Change or remove a filter above, or use "Clear all" to see every session of the period.</p>
    </section>
  );
}
