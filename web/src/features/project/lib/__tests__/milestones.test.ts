import { expect, test } from 'vitest';
import type { ProjectMilestoneDto, ProjectMilestonePhaseDto } from '@/lib/types';
import { initiallyExpanded, phaseSegmentState, shownPercent } from '../milestones';

type PhaseOverrides = Partial<Omit<ProjectMilestonePhaseDto, 'state'>> & { state?: ProjectMilestonePhaseDto['state'] | '' };
const phase = (overrides: PhaseOverrides): ProjectMilestonePhaseDto =>
  ({
    number: '1',
    name: 'Setup',
    isCurrent: false,
    completedAt: null,
    completedPlanCount: 0,
    totalPlanCount: 0,
    state: '',
    ...overrides,
  }) as ProjectMilestonePhaseDto;
const milestone = (phases: ProjectMilestonePhaseDto[], isCurrent = false): ProjectMilestoneDto => ({
  name: 'v1',
  progressPct: 0,
  phaseCount: phases.length,
  completedPhaseCount: 0,
  isCurrent,
  phases,
});

test.each([
  // The scan's own state wins over what the counts suggest.
  [{ state: 'done', completedPlanCount: 1, totalPlanCount: 9 }, 'completed'],
  [{ state: 'ahead', completedPlanCount: 3, totalPlanCount: 3 }, 'future'],
  [{ state: 'current', completedAt: 1_700_000_000_000 }, 'current'],
  // Answers without a state are read from their counts.
  [{ completedAt: 1_700_000_000_000, isCurrent: true }, 'completed'],
  [{ completedPlanCount: 3, totalPlanCount: 3 }, 'completed'],
  [{ completedPlanCount: 2, totalPlanCount: 3, isCurrent: true }, 'current'],
  [{ completedPlanCount: 0, totalPlanCount: 0 }, 'future'],
] as const)('phase %j is %s', (overrides, state) => {
  expect(phaseSegmentState(phase(overrides))).toBe(state);
});

test.each([
  [[milestone([phase({})]), milestone([phase({})])], [0]],
  [[milestone([phase({})]), milestone([phase({ isCurrent: true })])], [1]],
  // A finished current milestone has no current phase and still opens.
  [[milestone([phase({})]), milestone([phase({ state: 'done' })], true)], [1]],
  [[], [0]],
])('opens row %#', (milestones, rows) => {
  expect([...initiallyExpanded(milestones)]).toEqual(rows);
});

test.each([
  [100.4, 100],
  [-3, 0],
  [33.5, 34],
  [33.49, 33],
  [Number.NaN, 0],
])('%s%% shows as %s', (pct, shown) => {
  expect(shownPercent(pct)).toBe(shown);
});
