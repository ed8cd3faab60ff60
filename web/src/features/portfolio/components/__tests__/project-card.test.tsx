import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, test, vi } from 'vitest';
import { installFixtureBridge } from '@/testing/fixture-bridge';
import { projectCard, sparkline } from '@/testing/data';
import type { PortfolioProjectCardDto } from '@/lib/types';
import { ProjectCard } from '../project-card';

function renderCard(overrides: Partial<PortfolioProjectCardDto> = {}, onHide = vi.fn(async () => {})) {
  render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="/" element={<ProjectCard project={projectCard(overrides)} onHide={onHide} />} />
        <Route path="/project/:id" element={<h1>project page</h1>} />
      </Routes>
    </MemoryRouter>,
  );
  return onHide;
}

afterEach(() => vi.useRealTimers());

describe('ProjectCard', () => {
  test.each<[string, Partial<PortfolioProjectCardDto>, string[]]>([
    [
      'a full card',
      { milestoneProgressPct: 99.5, currentPhaseNumber: '3', currentPhaseName: 'Ship it', parseError: 'bad yaml' },
      ['v1.0 Foundations', '100%', 'Phase 3: Ship it', 'Parse error'],
    ],
    [
      'missing milestone and phase name',
      { currentMilestoneName: null, currentPhaseNumber: '3', currentPhaseName: null, parseError: '' },
      ['Milestone not available', 'Phase not available'],
    ],
    ['a phase with an empty name', { currentPhaseNumber: '02-core-domain', currentPhaseName: '' }, ['Phase 02-core-domain']],
  ])('%s', (_name, overrides, texts) => {
    renderCard(overrides);
    for (const text of texts) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    expect(screen.queryByText('Parse error') != null).toBe(Boolean(overrides.parseError));
  });

  it('shows the figures without digit grouping and the relative time once', () => {
    vi.useFakeTimers({ now: 1_800_000_000_000 });
    renderCard({ milestoneProgressPct: 12.49, sessionsLast7d: 1234, lastActivityAt: null, lastScannedAt: 1_800_000_000 - 3600 });
    const metrics = screen.getByRole('group', { name: 'alpha metrics' });
    expect(within(metrics).getByText('12')).toBeInTheDocument();
    expect(within(metrics).getByText('1234')).toBeInTheDocument();
    expect(screen.getAllByText('1h ago')).toHaveLength(1);
    expect(within(metrics).getByText('1h ago')).toBeInTheDocument();
  });

  test.each<[number[], string]>([
    [[0, 0, 5, 0, 0, 0, 1], '7d sessions'],
    [[0, 0, 0, 0, 0, 0, 0], 'No sessions in 7d'],
  ])('sparkline %j', (counts, label) => {
    const total = counts.reduce((a, b) => a + b, 0);
    renderCard({ sessionSparkline7d: sparkline(counts), sessionsLast7d: total });
    expect(screen.getByText(label)).toBeInTheDocument();
    expect(screen.getByRole('img', { name: `${total} sessions in the last 7 days` })).toBeInTheDocument();
  });

  it('copies the next command without opening the project and says so for 1.6 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    installFixtureBridge({ answers: { 'plugin:clipboard|write_text': { ok: null } } });
    renderCard({ nextCommand: '/kelpa-plan-phase 4' });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.click(screen.getByRole('button', { name: 'Copy next command' }));
    expect(await screen.findByRole('button', { name: 'Copied' })).toBeInTheDocument();
    expect(window.__KELPA_FIXTURE__!.calls).toEqual([{ cmd: 'plugin:clipboard|write_text', args: { text: '/kelpa-plan-phase 4' } }]);
    expect(screen.queryByText('project page')).toBeNull();
    act(() => vi.advanceTimersByTime(1600));
    expect(screen.getByRole('button', { name: 'Copy next command' })).toBeInTheDocument();
  });

  it('keeps its label when the copy fails', async () => {
    installFixtureBridge({ answers: { 'plugin:clipboard|write_text': { err: 'denied' } } });
    renderCard();
    await userEvent.click(screen.getByRole('button', { name: 'Copy next command' }));
    expect(screen.getByRole('button', { name: 'Copy next command' })).toBeInTheDocument();
  });

  it('shows an error line when hiding fails, until the next press', async () => {
    let fail = true;
    const onHide = vi.fn(async () => {
      if (fail) throw { kind: 'store', message: 'disk full' };
    });
    renderCard({}, onHide);
    await userEvent.click(screen.getByRole('button', { name: 'Hide Project' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not hide project');
    fail = false;
    await userEvent.click(screen.getByRole('button', { name: 'Hide Project' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onHide).toHaveBeenCalledWith('alpha-1a2b3c4d');
    expect(screen.queryByText('project page')).toBeNull();
  });

  it('opens the project page from anywhere in the link', async () => {
    renderCard();
    await userEvent.click(screen.getByRole('link', { name: 'alpha' }));
    expect(screen.getByText('project page')).toBeInTheDocument();
  });
});
