import { useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ScanStatusPanel } from '@/components/progress/scan-status-panel';
import { SessionIndexStatusPanel } from '@/components/progress/session-index-status-panel';
import { useScanRun, useSessionIndexRun } from '@/components/progress/use-progress-runs';
import { scanProjects } from '@/lib/api-client';
import { bootStatusQuery, portfolioHeatmapQuery, portfolioQuery, settingsQuery, watcherStatusQuery } from '@/lib/queries';
import { PORTFOLIO_HEATMAP_DAYS } from '@/lib/query-keys';
import type { PortfolioDto, PortfolioHeatmapDayDto } from '@/lib/types';
import { useHideProject } from '../hooks/use-hide-project';
import { useInitialScan } from '../hooks/use-initial-scan';
import { ActivityHeatmap, ActivityHeatmapSkeleton } from './activity-heatmap';
import { PortfolioHeader } from './portfolio-header';
import { PortfolioSidePanel } from './portfolio-side-panel';
import { PortfolioStats } from './portfolio-stats';
import { ProjectCardList } from './project-card-list';

const NO_DAYS: PortfolioHeatmapDayDto[] = [];
const NO_ROOTS: ReadonlySet<string> = new Set();

const NO_PORTFOLIO: PortfolioDto = {
  stats: { projectsTracked: 0, activeMilestones: 0, sessionsToday: 0, tokensToday: 0 },
  projects: [],
  hiddenProjects: [],
  unmatchedSessions: { count: 0, label: 'No unmatched sessions', claudeCount: 0, codexCount: 0, recent: [] },
};

export function PortfolioPage() {
  const boot = useQuery(bootStatusQuery());
  const settings = useQuery(settingsQuery());
  const portfolio = useQuery(portfolioQuery());
  const heatmap = useQuery(portfolioHeatmapQuery(PORTFOLIO_HEATMAP_DAYS));
  const noProjects = portfolio.data != null && portfolio.data.projects.length === 0;
  // Asked only when the empty state must say which roots are not on disk.
  const watcher = useQuery({ ...watcherStatusQuery(), enabled: noProjects });
  const missingRoots = useMemo(
    () => (watcher.data?.missingScanRoots ? new Set(watcher.data.missingScanRoots.map((m) => m.root)) : NO_ROOTS),
    [watcher.data],
  );
  const scan = useScanRun(scanProjects);
  const index = useSessionIndexRun();
  const { hideProject, hideDisabled, unhideProject, unhideDisabled, unhideFailed } = useHideProject();

  useInitialScan(boot.data !== undefined && settings.data !== undefined, scan.run);

  const shown = portfolio.data ?? NO_PORTFOLIO;
  const scanning = scan.state.status === 'scanning';
  const runScan = () => void scan.run();

  // Above the cards, at the start only what the user must see: the figures, the runs' one-line
  // panels and the heatmap share one band, and the side panel's sections stand closed, so that
  // the first row of cards is on the first screen.
  return (
    <div className="page-stack portfolio-page">
      <PortfolioHeader
        visibleProjects={portfolio.data ? portfolio.data.projects.length : null}
        scanning={scanning}
        indexing={index.state.status === 'indexing'}
        onScan={runScan}
        onIndex={() => void index.run()}
      />
      <div className="portfolio-overview">
        <PortfolioStats stats={shown.stats} />
        <div className="portfolio-activity-row">
          {/* The index panel keeps its place before any run, so that a run starting moves nothing. */}
          <div className="portfolio-status-stack">
            <ScanStatusPanel state={scan.state} />
            <SessionIndexStatusPanel state={index.state} />
          </div>
          {heatmap.isPending && heatmap.isFetching ? <ActivityHeatmapSkeleton /> : <ActivityHeatmap days={heatmap.data ?? NO_DAYS} />}
        </div>
      </div>
      {/* The side panel stands above the cards at every width: beside them it left a column
          empty below its few lines for the whole height of the grid. */}
      <div className="portfolio-layout">
        <PortfolioSidePanel
          hidden={shown.hiddenProjects}
          unmatched={shown.unmatchedSessions}
          onUnhide={unhideProject}
          unhideDisabled={unhideDisabled}
          unhideFailed={unhideFailed}
        />
        <ProjectCardList
          loading={portfolio.isPending && portfolio.isFetching}
          projects={shown.projects}
          scanRoots={settings.data?.scanRoots ?? null}
          missingRoots={missingRoots}
          scanning={scanning}
          onScan={runScan}
          onHide={hideProject}
          hideDisabled={hideDisabled}
        />
      </div>
    </div>
  );
}
