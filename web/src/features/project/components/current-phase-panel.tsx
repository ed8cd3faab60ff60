import { Square, SquareCheck } from 'lucide-react';
import { Button } from '@/components/ui/button';
import type { ProjectPhasePanelDto } from '@/lib/types';
import { MILESTONE_COMPLETE_TEXT, phaseTitle } from '@/lib/format';

/** A finished milestone has no phase to show: the panel says it is complete. */
export function CurrentPhasePanel({
  panel,
  milestoneComplete = false,
  onOpen,
}: {
  panel: ProjectPhasePanelDto;
  milestoneComplete?: boolean;
  onOpen: (path: string) => void;
}) {
  const subtitle =
    panel.phaseNumber && panel.phaseName !== null
      ? phaseTitle(panel.phaseNumber, panel.phaseName)
      : milestoneComplete && !panel.phaseNumber
        ? MILESTONE_COMPLETE_TEXT
        : 'Current Phase';
  // Only a plan file that is on disk now is offered.
  const planPath = panel.planFileExists === false ? null : panel.planPath;
  return (
    <section className="chart-card" aria-label="Current Phase">
      <div className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Current Phase</h2>
          <p className="chart-card-subtitle">{subtitle}</p>
        </div>
        <span className="plan-count-badge">
          {panel.completedPlanCount} of {panel.totalPlanCount} plans complete
        </span>
      </div>
      <ul className="plan-checklist">
        {panel.items.map((item) => (
          <li key={`${item.planPath}:${item.ord}`} className={item.checked ? 'plan-item checked' : 'plan-item'}>
            {item.checked ? (
              <SquareCheck className="plan-item-check" size={16} aria-hidden="true" />
            ) : (
              <Square className="plan-item-check" size={16} aria-hidden="true" />
            )}
            <span>{item.text}</span>
          </li>
        ))}
      </ul>
      {planPath != null ? (
        <Button variant="outline" size="sm" className="overview-path-action" onClick={() => onOpen(planPath)}>
          Open PLAN.md
        </Button>
      ) : null}
    </section>
  );
}
