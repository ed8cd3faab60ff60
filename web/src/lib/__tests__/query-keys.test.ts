import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { queryKeys } from '../query-keys';

const page = { sort: 'startedAt', direction: 'desc', page: 1, pageSize: 100 } as const;

describe('query keys', () => {
  it('lays out the project family under its id so one prefix reaches all of it', () => {
    const id = 'alpha-1';
    expect([
      queryKeys.project(id),
      queryKeys.projectMilestones(id),
      queryKeys.projectPhasePanel(id),
      queryKeys.projectSessions(id, { ...page, pageSize: 50 }),
      queryKeys.projectCharts(id, '30d'),
    ]).toEqual([
      ['project', id],
      ['project', id, 'milestones'],
      ['project', id, 'phasePanel'],
      ['project', id, 'sessions', 'startedAt', 'desc', 1, 50],
      ['project', id, 'charts', '30d'],
    ]);
  });

  it('treats session filters with the same members as one key, whatever their order', () => {
    const client = new QueryClient();
    client.setQueryData(queryKeys.globalSessions({ source: 'claude', projectId: 'p' }, page), 'cached');
    expect(client.getQueryData(queryKeys.globalSessions({ projectId: 'p', source: 'claude' }, page))).toBe('cached');
    expect(client.getQueryData(queryKeys.globalCharts({ source: 'claude', projectId: undefined }))).toBeUndefined();
    client.setQueryData(queryKeys.globalCharts({ source: 'claude' }), 'charts');
    // An absent member counts as missing.
    expect(client.getQueryData(queryKeys.globalCharts({ source: 'claude', projectId: undefined }))).toBe('charts');
    expect(client.getQueryData(queryKeys.globalCharts({ source: 'codex' }))).toBeUndefined();
  });
});
