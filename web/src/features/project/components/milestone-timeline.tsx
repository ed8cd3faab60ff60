import { ChevronDown, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { Button } from '@/components/ui/button';
import type { ProjectMilestoneDto } from '@/lib/types';
import { initiallyExpanded, PHASE_STATE_LABEL, phaseSegmentState, phaseState, shownPercent } from '../lib/milestones';
import { phaseTitle } from '@/lib/format';

export function MilestoneTimeline({ milestones }: { milestones: ProjectMilestoneDto[] }) {
  // Made once: later answers keep the rows the user opened, by index.
  const [expanded, setExpanded] = useState(() => initiallyExpanded(milestones));

  if (milestones.length === 0) {
    return (
      <section className="chart-card" aria-label="Milestone Timeline">
        <h2 className="chart-card-title">Milestone Timeline</h2>
        <p className="muted-copy">No milestone data available.</p>
      </section>
    );
  }

  const toggle = (n: number) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (next.has(n)) next.delete(n);
      else next.add(n);
      return next;
    });

  return (
    <section className="chart-card" aria-label="Milestone Timeline">
      <div className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Milestone Timeline</h2>
          <p className="chart-card-subtitle">Progress by phase</p>
        </div>
      </div>
      <div className="timeline-accordion">
        {milestones.map((milestone, n) => {
          const open = expanded.has(n);
          const label = milestone.name ?? 'Milestone not available';
          const percent = shownPercent(milestone.progressPct);
          const listId = `milestone-${n}-phases`;
          return (
            <div key={n}>
              <Button
                variant="ghost"
                className="timeline-milestone-row"
                aria-expanded={open}
                aria-controls={listId}
                onClick={() => toggle(n)}
              >
                {/* The percentage stands once, after the track. */}
                <span className="timeline-milestone-label" title={`${label} - ${percent}%`}>
                  {label}
                </span>
                <span className="timeline-track" aria-hidden="true">
                  {milestone.phases.map((phase, i) => (
                    <span key={`${phase.number}-${i}`} className={`timeline-segment ${phaseSegmentState(phase)}`} />
                  ))}
                </span>
                <span className="timeline-milestone-percent">{percent}%</span>
                {open ? <ChevronDown size={16} aria-hidden="true" /> : <ChevronRight size={16} aria-hidden="true" />}
              </Button>
              {open ? (
                <ul id={listId} className="timeline-phase-list">
                  {milestone.phases.map((phase, i) => {
                    const state = phaseState(phase);
                    return (
                      <li key={`${phase.number}-${i}`} className={`timeline-phase ${state}`}>
                        <span>
                          {phase.name === null ? `Phase ${phase.number}: Phase not available` : phaseTitle(phase.number, phase.name)}
                        </span>
                        <span className="timeline-phase-state">{PHASE_STATE_LABEL[state]}</span>
                      </li>
                    );
                  })}
                </ul>
              ) : null}
            </div>
          );
        })}
      </div>
    </section>
  );
}
