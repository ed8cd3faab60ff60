import { useRef } from 'react';
import type { ParseIssueDto, ProjectMilestoneDto, ProjectPhasePanelDto } from '@/lib/types';
import { CurrentPhasePanel } from './current-phase-panel';
import { CurrentPositionPanel } from './current-position-panel';
import { MilestoneTimeline } from './milestone-timeline';

export type ProjectOverviewTabProps = {
  milestones: ProjectMilestoneDto[];
  phasePanel: ProjectPhasePanelDto | undefined;
  loading: boolean;
  error: boolean;
  /** The project's stored parse issues: one for STATE.md tells why its excerpt is missing. */
  parseIssues: ParseIssueDto[];
  /** Opens a planning file in the editor; the page reports a failure. */
  onOpen: (path: string) => void;
};

type Shown = { milestones: ProjectMilestoneDto[]; phasePanel: ProjectPhasePanelDto };

type ContentProps = Shown & { parseIssues: ParseIssueDto[]; onOpen: (path: string) => void };

function OverviewContent({ milestones, phasePanel, parseIssues, onOpen }: ContentProps) {
  // A STATE.md that exists but cannot be read is stored as missing, with an "io" issue for it.
  const stateReadError = parseIssues.find((issue) => issue.kind === 'io' && issue.filePath === phasePanel.statePath)?.message ?? null;
  return (
    <div className="overview-grid">
      <div className="overview-main-column">
        <MilestoneTimeline milestones={milestones} />
        <CurrentPhasePanel
          panel={phasePanel}
          milestoneComplete={milestones.some((m) => m.isCurrent && m.progressPct >= 100)}
          onOpen={onOpen}
        />
      </div>
      <div>
        <CurrentPositionPanel
          statePath={phasePanel.statePath}
          stateExcerptHtml={phasePanel.stateExcerptHtml ?? null}
          stateFileExists={phasePanel.stateFileExists ?? true}
          stateReadError={stateReadError}
          onOpen={onOpen}
        />
      </div>
    </div>
  );
}

export function ProjectOverviewTab({ milestones, phasePanel, loading, error, parseIssues, onOpen }: ProjectOverviewTabProps) {
  // The last overview shown stays mounted (hidden) through a reload, so the timeline keeps the
  // rows the user opened when another project's answers arrive.
  const shown = useRef<Shown | null>(null);
  if (!loading && !error && phasePanel != null) shown.current = { milestones, phasePanel };

  if (!loading && (error || phasePanel == null)) {
    return (
      <div className="chart-card" role="alert">
        Project overview could not be loaded.
      </div>
    );
  }
  const content = loading ? shown.current : { milestones, phasePanel: phasePanel! };
  // One tree whether loading or not, so the overview under the placeholders stays mounted.
  return (
    <>
      {loading ? (
        <div className="overview-grid">
          <div className="chart-card">Loading overview</div>
          <div className="chart-card">Loading current position</div>
        </div>
      ) : null}
      {content != null ? (
        <div hidden={loading}>
          <OverviewContent {...content} parseIssues={parseIssues} onOpen={onOpen} />
        </div>
      ) : null}
    </>
  );
}
