import type { PhaseState, ProjectMilestoneDto, ProjectMilestonePhaseDto } from '@/lib/types';

export type PhaseSegmentState = 'completed' | 'current' | 'future';

const SEGMENT_OF_STATE: Record<PhaseState, PhaseSegmentState> = {
  done: 'completed',
  current: 'current',
  ahead: 'future',
};

export const PHASE_STATE_LABEL: Record<PhaseState, string> = {
  done: 'Done',
  current: 'Current',
  ahead: 'Ahead',
};

/** The phase's state as the scan settled it; an answer without one is read from its counts. */
export function phaseState(phase: ProjectMilestonePhaseDto): PhaseState {
  if (phase.state) return phase.state;
  if (phase.completedAt != null || (phase.totalPlanCount > 0 && phase.completedPlanCount >= phase.totalPlanCount)) {
    return 'done';
  }
  return phase.isCurrent ? 'current' : 'ahead';
}

export function phaseSegmentState(phase: ProjectMilestonePhaseDto): PhaseSegmentState {
  return SEGMENT_OF_STATE[phaseState(phase)];
}

/** The row opened at first: the current milestone, else the first holding the current phase, else the first. */
export function initiallyExpanded(milestones: ProjectMilestoneDto[]): Set<number> {
  let index = milestones.findIndex((m) => m.isCurrent);
  if (index < 0) index = milestones.findIndex((m) => m.phases.some((p) => p.isCurrent));
  return new Set([Math.max(0, index)]);
}

/** A percentage as shown: held within 0..100, rounded half up. */
export function shownPercent(pct: number): number {
  if (!Number.isFinite(pct)) return 0;
  return Math.floor(Math.min(100, Math.max(0, pct)) + 0.5);
}
