// Realistic session answers for the session browser and the project page.

import type { GlobalChartDataDto, GlobalSessionRowDto, ProjectChartDataDto } from '@/lib/types';

export function localDate(daysAgo: number): string {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export const PROJECTS = [
  { id: 'atlas-0a1b2c3d', name: 'atlas-dashboard' },
  { id: 'beacon-11223344', name: 'beacon' },
  { id: 'cobalt-55667788', name: 'cobalt-cli' },
];

export function sessionRows(count: number, page = 1): GlobalSessionRowDto[] {
  const now = Date.now();
  return Array.from({ length: count }, (_, i) => {
    const n = (page - 1) * 100 + i;
    const project = n % 5 === 4 ? null : PROJECTS[n % PROJECTS.length]!;
    const source = n % 3 === 1 ? 'codex' : 'claude';
    const startedAt = now - (n * 5 + 1) * 3_600_000;
    const durationMs = [12, 47, 95, 3, 138, 61][n % 6]! * 60_000 + 15_000;
    return {
      id: `${source}:session-${n}`,
      source,
      projectId: project?.id ?? null,
      projectName: project?.name ?? null,
      sourcePath: `/home/dev/.${source}/sessions/${n}.jsonl`,
      startedAt,
      endedAt: startedAt + durationMs,
      durationMs,
      messageCount: 8 + ((n * 37) % 240),
      tokensIn: 1_200 + ((n * 7919) % 98_000),
      tokensOut: 300 + ((n * 3571) % 24_000),
      tokenTotal: 5_000 + n * 1_000,
      model: source === 'claude' ? 'claude-sonnet' : 'gpt-codex',
    } as GlobalSessionRowDto;
  });
}

export function globalCharts(): GlobalChartDataDto {
  const days = Array.from({ length: 14 }, (_, i) => localDate(13 - i));
  const tokensPerDayByProject = days.flatMap((date, i) => [
    { date, projectId: PROJECTS[0]!.id, projectName: PROJECTS[0]!.name, tokens: 40_000 + ((i * 13_001) % 90_000) },
    ...(i % 2 === 0 ? [{ date, projectId: PROJECTS[1]!.id, projectName: PROJECTS[1]!.name, tokens: 22_000 + i * 3_000 }] : []),
    { date, projectId: null, projectName: 'Other', tokens: 8_000 + ((i * 4_099) % 20_000) },
  ]);
  return {
    sessionsPerDayBySource: days.map((date, i) => ({ date, claude: 3 + ((i * 5) % 9), codex: 1 + ((i * 3) % 5) })),
    tokensPerDayByProject,
    timeOfDayHistogram: Array.from({ length: 24 }, (_, hour) => ({
      hour,
      count: hour >= 8 && hour <= 22 ? [2, 5, 9, 7, 4, 3, 6, 8, 5, 2, 1, 3, 4, 2, 1][hour - 8]! : hour === 1 ? 1 : 0,
    })),
    dayOfWeekDistribution: [4, 18, 22, 15, 25, 19, 6].map((count, day) => ({ day, count })),
  };
}

export function projectCharts(): ProjectChartDataDto {
  const days = Array.from({ length: 20 }, (_, i) => localDate(19 - i)).filter((_, i) => i % 4 !== 3);
  return {
    sessionsPerDay: days.map((date, i) => ({ date, count: 1 + ((i * 7) % 6) })),
    tokensPerDay: days.map((date, i) => ({ date, tokens: 18_000 + ((i * 27_103) % 140_000) })),
    averageDurationPerDay: days.map((date, i) => ({ date, averageDurationMs: (18 + ((i * 11) % 50)) * 60_000 })),
    milestoneVelocity: [
      { week: '2026-W47', completedPlans: 2 },
      { week: '2026-W48', completedPlans: 5 },
      { week: '2026-W49', completedPlans: 3 },
      { week: '2026-W50', completedPlans: 6 },
    ],
  };
}
