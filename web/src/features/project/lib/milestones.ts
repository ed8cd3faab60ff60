import type { ProjectMilestoneDto, ProjectMilestonePhaseDto } from '@/lib/types';

export type PhaseSegmentState = 'completed' | 'current' | 'future';

/** A completed phase that is also current shows as completed. */
export function phaseSegmentState(phase: ProjectMilestonePhaseDto): PhaseSegmentState {
  if (phase.completedAt != null || (phase.totalPlanCount > 0 && phase.completedPlanCount >= phase.totalPlanCount)) {
    return 'completed';
  }
  return phase.isCurrent ? 'current' : 'future';
}

/** The row opened at first: the first milestone holding the current phase, else the first. */
export function initiallyExpanded(milestones: ProjectMilestoneDto[]): Set<number> {
  const index = milestones.findIndex((m) => m.phases.some((p) => p.isCurrent));
  return new Set([Math.max(0, index)]);
}

/** A percentage as shown: held within 0..100, rounded half up. */
export function shownPercent(pct: number): number {
  if (!Number.isFinite(pct)) return 0;
  return Math.floor(Math.min(100, Math.max(0, pct)) + 0.5);
}
