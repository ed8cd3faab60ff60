// Every cached answer lives under one of these keys; queries and invalidations both use them,
// so a key is never spelled out anywhere else. Prefix keys (`...All`) match every longer key.

import type { ChartRange, GlobalSessionFilters, SessionPageQuery } from './types';

export const queryKeys = {
  bootStatus: () => ['bootStatus'] as const,
  currentVersion: () => ['currentVersion'] as const,
  updateLastCheck: () => ['updateLastCheck'] as const,
  settings: () => ['settings'] as const,
  watcherStatus: () => ['watcherStatus'] as const,
  portfolio: () => ['portfolio'] as const,

  portfolioHeatmapAll: () => ['portfolioHeatmap'] as const,
  portfolioHeatmap: (days: number) => ['portfolioHeatmap', days] as const,

  projectAll: () => ['project'] as const,
  project: (id: string) => ['project', id] as const,
  projectMilestones: (id: string) => ['project', id, 'milestones'] as const,
  projectPhasePanel: (id: string) => ['project', id, 'phasePanel'] as const,
  projectSessionsAll: (id: string) => ['project', id, 'sessions'] as const,
  projectSessions: (id: string, q: SessionPageQuery) =>
    ['project', id, 'sessions', q.sort, q.direction, q.page, q.pageSize] as const,
  projectChartsAll: (id: string) => ['project', id, 'charts'] as const,
  projectCharts: (id: string, range: ChartRange) => ['project', id, 'charts', range] as const,

  globalSessionsAll: () => ['globalSessions'] as const,
  globalSessions: (filters: GlobalSessionFilters, q: SessionPageQuery) =>
    ['globalSessions', filters, q.sort, q.direction, q.page, q.pageSize] as const,
  globalChartsAll: () => ['globalCharts'] as const,
  globalCharts: (filters: GlobalSessionFilters) => ['globalCharts', filters] as const,
};

/** The heatmap the portfolio shows covers this many days. */
export const PORTFOLIO_HEATMAP_DAYS = 90;
