import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { defaultAnswers } from '@/testing/data';
import { installFixtureBridge, type FixtureAnswer } from '@/testing/fixture-bridge';
import { UpdatePanel } from '../update-panel';

const release = { version: '0.2.0', currentVersion: '0.1.8', date: null, body: null };

function renderPanel(answers: Record<string, FixtureAnswer | FixtureAnswer[]> | null) {
  if (answers != null) installFixtureBridge({ answers: { ...defaultAnswers(), 'plugin:app|version': { ok: '0.1.8' }, ...answers } });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UpdatePanel />
    </QueryClientProvider>,
  );
}

const title = () => screen.getByRole('heading', { level: 2 });
const cmds = () => window.__KELPA_FIXTURE__!.calls.map((call) => call.cmd);
const click = (name: string) => userEvent.click(screen.getByRole('button', { name }));

describe('UpdatePanel', () => {
  it('opens "Not checked yet" before any check, asking the updater only what it last found', async () => {
    renderPanel({});
    expect(await screen.findByText('Current version: 0.1.8')).toBeInTheDocument();
    await waitFor(() => expect(cmds()).toContain('plugin:updater|last_check'));
    expect(title()).toHaveTextContent('Not checked yet');
    expect(screen.getByText(/No update check has run since KELPA Dashboard started/)).toBeInTheDocument();
    expect(screen.queryByText(/latest stable version/)).toBeNull();
    expect(screen.queryByText(/Last check:/)).toBeNull();
    expect(cmds().sort()).toEqual(['plugin:app|version', 'plugin:updater|last_check']);
  });

  it('opens on what the last check found, with its time and outcome', async () => {
    const checkedAt = new Date(2026, 11, 17, 15, 42).getTime();
    renderPanel({ 'plugin:updater|last_check': { ok: { checkedAt, outcome: 'failed', message: 'network down' } } });
    await waitFor(() => expect(title()).toHaveTextContent('Update check failed'));
    expect(screen.getByText(/^Last check: .*2026.* · failed$/)).toBeInTheDocument();
    expect(screen.queryByText(/latest stable version/)).toBeNull();
  });

  it('after a check says when it ran and what it found', async () => {
    const checkedAt = Date.now();
    renderPanel({
      'plugin:updater|check': { ok: null },
      'plugin:updater|last_check': [{ ok: null }, { ok: { checkedAt, outcome: 'upToDate' } }],
    });
    await waitFor(() => expect(title()).toHaveTextContent('Not checked yet'));
    await click('Check for Updates');
    await waitFor(() => expect(title()).toHaveTextContent('KELPA Dashboard is up to date'));
    expect(await screen.findByText(/^Last check: .* · no newer version$/)).toBeInTheDocument();
  });

  it('in a packaged build names the package manager and offers no check', async () => {
    vi.stubEnv('VITE_KELPA_UPDATER', 'package');
    try {
      renderPanel({});
      expect(await screen.findByText('Current version: 0.1.8')).toBeInTheDocument();
      expect(title()).toHaveTextContent('Updates come from your package manager');
      expect(screen.getByText(/update it with the package manager that installed it/)).toBeInTheDocument();
      expect(screen.queryByRole('button')).toBeNull();
      expect(cmds()).toEqual(['plugin:app|version']);
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it('ends a check outside the desktop window up to date, with no version', async () => {
    renderPanel(null);
    await click('Check for Updates');
    await waitFor(() => expect(title()).toHaveTextContent('KELPA Dashboard is up to date'));
    expect(screen.getByText('Current version: Unavailable')).toBeInTheDocument();
  });

  it('goes from a found update through "Later" and back, then installs', async () => {
    renderPanel({
      'plugin:updater|check': { steps: [{ hold: 'check' }, { ok: release }] },
      'plugin:process|restart': { ok: null },
    });
    await screen.findByText('Current version: 0.1.8');
    await click('Check for Updates');
    expect(title()).toHaveTextContent('Checking for updates');
    expect(screen.getByRole('button', { name: 'Check for Updates' })).toBeDisabled();
    window.__KELPA_FIXTURE__!.release('check');
    await screen.findByText('Version 0.1.8 -> 0.2.0 is ready. Install it now or keep using this version.');
    await click('Later');
    expect(title()).toHaveTextContent('KELPA Dashboard is up to date');

    await click('Check for Updates');
    await userEvent.click(await screen.findByRole('button', { name: 'Install Update' }));
    await waitFor(() => expect(title()).toHaveTextContent('Restart to finish update'));
    expect(cmds().filter((c) => c !== 'plugin:app|version' && c !== 'plugin:updater|last_check')).toEqual([
      'plugin:updater|check',
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
  });

  it('keeps "Restart Now" disabled while its install runs, and stays ready after a failure', async () => {
    renderPanel({
      'plugin:updater|check': { ok: release },
      'plugin:updater|download_and_install': [{ ok: null }, { steps: [{ hold: 'again' }, { err: 'network down' }] }],
      'plugin:process|restart': { ok: null },
    });
    await click('Check for Updates');
    await userEvent.click(await screen.findByRole('button', { name: 'Install Update' }));
    const restart = await screen.findByRole('button', { name: 'Restart Now' });
    await userEvent.click(restart);
    expect(restart).toBeDisabled();
    await userEvent.click(restart);
    window.__KELPA_FIXTURE__!.release('again');
    await waitFor(() => expect(restart).toBeEnabled());
    expect(cmds().filter((c) => c === 'plugin:updater|download_and_install')).toHaveLength(2);
    expect(title()).toHaveTextContent('Restart to finish update');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows an install failure and checks again on "Try Again"', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderPanel({
      'plugin:updater|check': { ok: release },
      'plugin:updater|download_and_install': { err: 'signature verification failed' },
    });
    await click('Check for Updates');
    await userEvent.click(await screen.findByRole('button', { name: 'Install Update' }));
    await waitFor(() => expect(title()).toHaveTextContent('Installation failed'));
    expect(screen.getByRole('status')).toHaveClass('update-status', 'warning');
    expect(logged).toHaveBeenCalledWith('Update install failed', 'signature verification failed');
    await click('Try Again');
    await waitFor(() => expect(cmds().filter((c) => c === 'plugin:updater|check')).toHaveLength(2));
    expect(cmds()).not.toContain('plugin:process|restart');
  });

  it('shows the refusal to replace a copy its installer did not install, as the host words it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const refusal =
      'This copy of KELPA Dashboard was not installed by its installer; update it the way it was installed.';
    renderPanel({
      'plugin:updater|check': { ok: release },
      'plugin:updater|download_and_install': { err: refusal },
    });
    await click('Check for Updates');
    await userEvent.click(await screen.findByRole('button', { name: 'Install Update' }));
    await waitFor(() => expect(title()).toHaveTextContent('Installation failed'));
    expect(screen.getByRole('status')).toHaveTextContent(refusal);
    expect(cmds()).not.toContain('plugin:process|restart');
  });
});
