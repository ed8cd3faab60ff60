import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it } from 'vitest';
import { installFixtureBridge } from '@/testing/fixture-bridge';
import { defaultAnswers, portfolio, projectCard, settings } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import { PortfolioPage } from '../portfolio-page';

function renderPage(answers: Record<string, FixtureAnswer>) {
  installFixtureBridge({ answers: { ...defaultAnswers(), ...answers } });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <PortfolioPage />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

describe('PortfolioPage', () => {
  it('counts one visible project without a singular form', async () => {
    renderPage({ get_portfolio: { ok: portfolio({ projects: [projectCard()] }) } });
    expect(await screen.findByText('1 visible projects')).toBeInTheDocument();
  });

  it('shows only "No unmatched sessions" for a count of 0, whatever the label says', async () => {
    renderPage({
      get_portfolio: {
        ok: portfolio({ unmatchedSessions: { count: 0, label: '5 unmatched sessions', claudeCount: 3, codexCount: 2, recent: [] } }),
      },
    });
    await screen.findByText('1 visible projects');
    await userEvent.click(screen.getByRole('button', { name: 'Unmatched sessions' }));
    const rail = screen.getByRole('complementary', { name: 'Portfolio side panel' });
    expect(within(rail).getByText('No unmatched sessions')).toBeInTheDocument();
    expect(within(rail).queryByText(/Claude Code/)).toBeNull();
    expect(within(rail).queryByText('5 unmatched sessions')).toBeNull();
  });

  it('saves the hidden list unchanged when the project is already in it', async () => {
    const stored = settings({ hiddenProjectIds: ['alpha-1a2b3c4d'] });
    renderPage({ get_settings: { ok: stored } });
    const hide = await screen.findByRole('button', { name: 'Hide Project' });
    await waitFor(() => expect(hide).toBeEnabled());
    await userEvent.click(hide);
    await waitFor(() => expect(window.__KELPA_FIXTURE__!.callsOf('save_settings')).toHaveLength(1));
    expect(window.__KELPA_FIXTURE__!.callsOf('save_settings')[0]!.args).toEqual({ input: stored });
  });

  it('keeps the hide buttons disabled while the settings are missing', async () => {
    renderPage({ get_settings: { err: { kind: 'store', message: 'locked' } } });
    const hide = await screen.findByRole('button', { name: 'Hide Project' });
    await waitFor(() => expect(window.__KELPA_FIXTURE__!.callsOf('get_settings')).toHaveLength(1));
    expect(hide).toBeDisabled();
    expect(window.__KELPA_FIXTURE__!.callsOf('scan_projects')).toHaveLength(0);
  });
});
