import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, test } from 'vitest';
import { defaultAnswers, phasePanel, projectDetail } from '@/testing/data';
import { installFixtureBridge, type FixtureAnswer } from '@/testing/fixture-bridge';
import { ProjectPage } from '../project-page';

function renderPage(answers: Record<string, FixtureAnswer>, projectId: string | undefined = 'alpha-1a2b3c4d') {
  installFixtureBridge({ answers: { ...defaultAnswers(), ...answers } });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <ProjectPage projectId={projectId} />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

describe('ProjectPage', () => {
  test.each([
    [100.4, '100%'],
    [-3, '0%'],
    [33.5, '34%'],
  ])('shows a progress of %s as %s', async (pct, shown) => {
    renderPage({ get_project: { ok: projectDetail({ milestoneProgressPct: pct }) } });
    const row = (await screen.findByText('Progress')).nextElementSibling as HTMLElement;
    expect(row).toHaveTextContent(shown);
  });

  it('names the missing milestone and phase', async () => {
    renderPage({
      get_project: { ok: projectDetail({ currentMilestoneName: null, currentPhaseNumber: '3', currentPhaseName: null }) },
    });
    expect(await screen.findByRole('heading', { level: 2, name: 'Milestone not available' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 2, name: 'Phase not available' })).toBeInTheDocument();
  });

  it('shows a phase with an empty name as "Phase {number}" in the summary, the timeline and the panel', async () => {
    const phase = (number: string, name: string | null, isCurrent = false) => ({
      number, name, isCurrent, completedAt: null, completedPlanCount: 0, totalPlanCount: 1,
      state: isCurrent ? 'current' : 'ahead',
    });
    renderPage({
      get_project: { ok: projectDetail({ currentPhaseNumber: '2', currentPhaseName: '' }) },
      get_project_phase_panel: { ok: phasePanel({ phaseNumber: '2', phaseName: '' }) },
      get_project_milestones: {
        ok: [{ name: 'v1', progressPct: 0, phaseCount: 3, completedPhaseCount: 0, isCurrent: true,
               phases: [phase('1', 'Setup'), phase('2', '', true), phase('3', null)] }],
      },
    });
    expect(await screen.findByRole('heading', { level: 2, name: 'Phase 2' })).toBeInTheDocument();
    const panel = await screen.findByRole('region', { name: 'Current Phase' });
    expect(within(panel).getByText('Phase 2', { selector: 'p' })).toBeInTheDocument();
    const items = within(screen.getByRole('region', { name: 'Milestone Timeline' })).getAllByRole('listitem');
    expect(items.map((li) => li.firstElementChild?.textContent)).toEqual(['Phase 1: Setup', 'Phase 2', 'Phase 3: Phase not available']);
    expect(document.body.textContent).not.toMatch(/Phase 2:/);
  });

  it('shows the project\'s own next command under its phase', async () => {
    renderPage({ get_project: { ok: projectDetail({ nextCommand: '/kelpa:plan-phase 10' }) } });
    expect(await screen.findByText('/kelpa:plan-phase 10', { selector: 'code' })).toBeInTheDocument();
  });

  test.each([
    [100, 'Milestone complete'],
    [40, 'Phase not available'],
  ])('a project at %s%% without a current phase says %s on its header', async (pct, text) => {
    renderPage({ get_project: { ok: projectDetail({ currentPhaseNumber: null, currentPhaseName: null, milestoneProgressPct: pct }) } });
    expect(await screen.findByRole('heading', { level: 2, name: text })).toBeInTheDocument();
  });

  it('shows a project without a current phase: its counts, an empty list, no plan button', async () => {
    renderPage({
      get_project_phase_panel: { ok: phasePanel({ phaseNumber: null, phaseName: null, planPath: null, items: [] }) },
    });
    const panel = await screen.findByRole('region', { name: 'Current Phase' });
    expect(within(panel).getByText('Current Phase', { selector: 'p' })).toBeInTheDocument();
    expect(within(panel).getByText('0 of 0 plans complete')).toBeInTheDocument();
    expect(within(panel).getByRole('list')).toBeEmptyDOMElement();
    expect(within(panel).queryByRole('button', { name: 'Open PLAN.md' })).toBeNull();
    expect(screen.getByRole('region', { name: 'Milestone Timeline' })).toHaveTextContent('No milestone data available.');
  });

  it('says the milestone is complete in the panel of a project whose current milestone is finished', async () => {
    renderPage({
      get_project: { ok: projectDetail({ currentPhaseNumber: null, currentPhaseName: null, milestoneProgressPct: 100 }) },
      get_project_phase_panel: { ok: phasePanel({ phaseNumber: null, phaseName: null, planPath: null, items: [] }) },
      get_project_milestones: {
        ok: [{ name: 'v1.1', progressPct: 100, phaseCount: 1, completedPhaseCount: 1, isCurrent: true,
               phases: [{ number: '3', name: 'Skills', isCurrent: false, completedAt: null, completedPlanCount: 3,
                          totalPlanCount: 3, state: 'done' }] }],
      },
    });
    const panel = await screen.findByRole('region', { name: 'Current Phase' });
    expect(within(panel).getByText('Milestone complete', { selector: 'p' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 2, name: 'Milestone complete' })).toBeInTheDocument();
  });

  it('shows one alert in place of the overview when a panel query fails', async () => {
    renderPage({ get_project_milestones: { err: { kind: 'store', message: 'locked' } } });
    expect(await screen.findByRole('alert')).toHaveTextContent('Project overview could not be loaded.');
  });

  it('offers the way back without an id', () => {
    renderPage({}, '');
    expect(screen.getByRole('heading', { name: 'Project not found' })).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Back to Portfolio' })).toHaveAttribute('href', '/');
    expect(window.__KELPA_FIXTURE__!.calls).toEqual([]);
  });
});
