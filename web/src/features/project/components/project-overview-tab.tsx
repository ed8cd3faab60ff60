import type { ProjectMilestoneDto, ProjectPhasePanelDto } from '@/lib/types';
import { CurrentPhasePanel } from './current-phase-panel';
import { CurrentPositionPanel } from './current-position-panel';
import { MilestoneTimeline } from './milestone-timeline';

export type ProjectOverviewTabProps = {
  milestones: ProjectMilestoneDto[];
  phasePanel: ProjectPhasePanelDto | undefined;
  loading: boolean;
  error: boolean;
};

export function ProjectOverviewTab({ milestones, phasePanel, loading, error }: ProjectOverviewTabProps) {
  if (loading) {
    return (
      <div className="overview-grid">
        <div className="chart-card">Loading overview</div>
        <div className="chart-card">Loading current position</div>
      </div>
    );
  }
  if (error || phasePanel == null) {
    return (
      <div className="chart-card" role="alert">
        Project overview could not be loaded.
      </div>
    );
  }
  return (
    <div className="overview-grid">
      <div className="overview-main-column">
        <MilestoneTimeline milestones={milestones} />
        <CurrentPhasePanel panel={phasePanel} />
      </div>
      <div>
        <CurrentPositionPanel statePath={phasePanel.statePath} stateExcerpt={phasePanel.stateExcerpt} />
      </div>
    </div>
  );
}
