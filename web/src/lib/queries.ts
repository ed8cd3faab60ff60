// Query options for every reading command: the key from `queryKeys` paired with its fetcher.

import { type QueryClient, queryOptions } from '@tanstack/react-query';
import { paths } from '@/config/paths';
import * as api from './api-client';
import { PORTFOLIO_HEATMAP_DAYS, queryKeys } from './query-keys';
import type { ChartRange, GlobalSessionFilters, SessionPageQuery } from './types';

export const bootStatusQuery = () => queryOptions({ queryKey: queryKeys.bootStatus(), queryFn: api.getBootStatus });

export const currentVersionQuery = () =>
  queryOptions({ queryKey: queryKeys.currentVersion(), queryFn: api.readAppVersion, retry: false });

export const updateLastCheckQuery = () =>
  queryOptions({ queryKey: queryKeys.updateLastCheck(), queryFn: api.readUpdateLastCheck, retry: false });

export const settingsQuery = () => queryOptions({ queryKey: queryKeys.settings(), queryFn: api.getSettings });

export const watcherStatusQuery = () =>
  queryOptions({ queryKey: queryKeys.watcherStatus(), queryFn: api.getWatcherStatus });

export const portfolioQuery = () => queryOptions({ queryKey: queryKeys.portfolio(), queryFn: api.getPortfolio });

export const portfolioHeatmapQuery = (days: number) =>
  queryOptions({ queryKey: queryKeys.portfolioHeatmap(days), queryFn: () => api.getPortfolioHeatmap(days) });

/** The failure of a project read for an id that no stored project carries. */
export function isProjectNotFound(failure: unknown): boolean {
  return typeof failure === 'object' && failure != null && (failure as { message?: unknown }).message === 'project not found';
}

/**
 * The cache's three retries, except for an id the cache does not hold: asking again finds it no
 * more, and the page should say so at once rather than after seven seconds of "Loading project".
 */
const retryUnlessNotFound = (failures: number, failure: unknown) => !isProjectNotFound(failure) && failures < 3;

export const projectQuery = (id: string) =>
  queryOptions({ queryKey: queryKeys.project(id), queryFn: () => api.getProject(id), retry: retryUnlessNotFound });

export const projectMilestonesQuery = (id: string) =>
  queryOptions({
    queryKey: queryKeys.projectMilestones(id),
    queryFn: () => api.getProjectMilestones(id),
    retry: retryUnlessNotFound,
  });

export const projectPhasePanelQuery = (id: string) =>
  queryOptions({
    queryKey: queryKeys.projectPhasePanel(id),
    queryFn: () => api.getProjectPhasePanel(id),
    retry: retryUnlessNotFound,
  });

export const projectSessionsQuery = (id: string, q: SessionPageQuery) =>
  queryOptions({ queryKey: queryKeys.projectSessions(id, q), queryFn: () => api.listProjectSessions(id, q) });

export const projectChartsQuery = (id: string, range: ChartRange) =>
  queryOptions({ queryKey: queryKeys.projectCharts(id, range), queryFn: () => api.getProjectChartData(id, range) });

export const globalSessionsQuery = (filters: GlobalSessionFilters, q: SessionPageQuery) =>
  queryOptions({ queryKey: queryKeys.globalSessions(filters, q), queryFn: () => api.listGlobalSessions(filters, q) });

export const globalChartsQuery = (filters: GlobalSessionFilters) =>
  queryOptions({ queryKey: queryKeys.globalCharts(filters), queryFn: () => api.getGlobalChartData(filters) });

/**
 * Starts the reads of the portfolio when the window opens on it, before the first render: the
 * native side then answers while the page is built and painted, instead of after the first
 * frame, when the page's own queries would start. The page's queries take over these fetches.
 */
export function prefetchStartPage(client: QueryClient, pathname: string) {
  if (pathname !== paths.portfolio.path) return;
  // A prefetch does not retry by default; a query does (3 times), and these fetches stand in
  // for the page's queries.
  const retry = 3;
  void client.prefetchQuery({ ...bootStatusQuery(), retry });
  void client.prefetchQuery({ ...settingsQuery(), retry });
  void client.prefetchQuery({ ...portfolioQuery(), retry });
  void client.prefetchQuery({ ...portfolioHeatmapQuery(PORTFOLIO_HEATMAP_DAYS), retry });
}
