import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, test } from 'vitest';
import { defaultAnswers, hiddenProject, portfolio, projectCard, settings } from '@/testing/data';
import { installFixtureBridge, type FixtureAnswer } from '@/testing/fixture-bridge';
import type { AppSettings } from '@/lib/types';
import { SettingsPage } from '../settings-page';

function renderPage(answers: Record<string, FixtureAnswer | FixtureAnswer[]> = {}) {
  installFixtureBridge({ answers: { ...defaultAnswers(), ...answers } });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SettingsPage />
    </QueryClientProvider>,
  );
}

const fixtureCalls = (cmd: string) => window.__KELPA_FIXTURE__!.callsOf(cmd);
const savedInputs = () => fixtureCalls('save_settings').map((call) => (call.args as { input: AppSettings }).input);
const saveButton = () => screen.getByRole('button', { name: 'Save Settings' });
const rootField = (n: number) => screen.getByRole('textbox', { name: `Scan root ${n}` });

const stored = settings({
  scanRoots: ['~/Documents', '~/work'],
  hiddenProjectIds: ['old-1'],
  trayHiddenProjectIds: ['beta-2'],
  autostartEnabled: true,
  trayBarMaxProjects: 5,
  trayBarSort: 'name',
  globalSessionsDefaultRange: '90d',
});

describe('filling and saving the form', () => {
  it('keeps saving disabled until the settings arrive, then sends the stored keys with the edits', async () => {
    renderPage({ get_settings: { steps: [{ hold: 'settings' }, { ok: stored }] } });
    expect(saveButton()).toBeDisabled();
    await userEvent.type(rootField(1), '/extra');
    window.__KELPA_FIXTURE__!.release('settings');
    await waitFor(() => expect(saveButton()).toBeEnabled());
    // The root edit survives the fill; the untouched fields take the stored values.
    expect(rootField(1)).toHaveValue('~/Documents/extra');
    expect(screen.queryByRole('textbox', { name: 'Scan root 2' })).toBeNull();
    expect(screen.getByRole('spinbutton', { name: 'Max tray bars' })).toHaveValue(5);
    expect(screen.getByRole('radio', { name: 'Name' })).toBeChecked();
    expect(screen.getByRole('checkbox', { name: 'Launch on login' })).toBeChecked();

    await userEvent.click(saveButton());
    expect(await screen.findByText('Settings saved')).toBeInTheDocument();
    expect(savedInputs()).toEqual([{ ...stored, scanRoots: ['~/Documents/extra'] }]);
  });

  it('never saves defaults over settings that failed to load', async () => {
    renderPage({ get_settings: { err: { kind: 'store', message: 'database is locked' } } });
    await waitFor(() => expect(fixtureCalls('get_settings')).toHaveLength(1));
    await userEvent.type(rootField(1), 'x');
    await userEvent.click(saveButton());
    expect(saveButton()).toBeDisabled();
    expect(fixtureCalls('save_settings')).toHaveLength(0);
  });

  it('sends trimmed roots and the tray choices while the fields keep what was typed', async () => {
    renderPage({
      get_settings: { ok: settings() },
      get_portfolio: {
        ok: portfolio({
          projects: [projectCard({ id: 'alpha-1', name: 'alpha' }), projectCard({ id: 'beta-2', name: 'beta' })],
        }),
      },
    });
    await waitFor(() => expect(saveButton()).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: 'Add Root' }));
    await userEvent.type(rootField(2), '  ~/code  ');
    await userEvent.click(await screen.findByRole('checkbox', { name: 'beta' }));
    await userEvent.click(screen.getByRole('radio', { name: 'Progress' }));
    const count = screen.getByRole('spinbutton', { name: 'Max tray bars' });
    await userEvent.clear(count);
    expect(count).toHaveValue(0);
    await userEvent.type(count, '12');
    await userEvent.click(saveButton());
    await screen.findByText('Settings saved');
    expect(savedInputs()[0]).toEqual(
      settings({ scanRoots: ['~/Documents', '~/code'], trayHiddenProjectIds: ['beta-2'], trayBarSort: 'progress', trayBarMaxProjects: 12 }),
    );
    expect(rootField(2)).toHaveValue('  ~/code  ');

    // Any edit after a save hides the note again.
    await userEvent.click(screen.getByRole('checkbox', { name: 'Launch on login' }));
    expect(screen.queryByText('Settings saved')).toBeNull();
  });

  test.each([
    [
      // The native side's reason, as it sends it for the home folder itself.
      {
        kind: 'invalidScanRoot',
        message: 'This scan root is too broad. Choose a specific folder inside your home directory, such as ~/Documents or a project workspace.',
        path: '/home/dev',
        reason: 'This scan root is too broad. Choose a specific folder inside your home directory, such as ~/Documents or a project workspace.',
      },
      ['This scan root is too broad. Choose a specific folder inside your home directory, such as ~/Documents or a project workspace.', 'Rejected path: /home/dev'],
    ],
    [{ kind: 'store', message: 'database is locked' }, ['database is locked']],
  ])('a failed save shows its alert and no saved note (%j)', async (failure, lines) => {
    renderPage({ save_settings: { err: failure } });
    await waitFor(() => expect(saveButton()).toBeEnabled());
    await userEvent.click(saveButton());
    const alert = await screen.findByRole('alert');
    expect([...alert.querySelectorAll('p')].map((p) => p.textContent)).toEqual(lines);
    expect(screen.queryByText('Settings saved')).toBeNull();
  });

  it('runs an unhide after a form save and builds it from the record that save stored', async () => {
    const afterForm = { ...stored, scanRoots: ['~/Documents', '~/work', '~/new'] };
    renderPage({
      get_settings: [{ ok: stored }, { ok: afterForm }],
      get_portfolio: { ok: portfolio({ hiddenProjects: [hiddenProject({ id: 'old-1', name: 'old' })] }) },
      save_settings: [{ steps: [{ hold: 'first-save' }, { ok: afterForm }] }, { ok: { ...afterForm, hiddenProjectIds: [] } }],
    });
    await waitFor(() => expect(saveButton()).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: 'Add Root' }));
    await userEvent.type(rootField(3), '~/new');
    await userEvent.click(saveButton());
    await userEvent.click(await screen.findByRole('button', { name: 'Unhide Project' }));
    // The second save waits for the first.
    await waitFor(() => expect(fixtureCalls('save_settings')).toHaveLength(1));
    window.__KELPA_FIXTURE__!.release('first-save');
    await waitFor(() => expect(fixtureCalls('save_settings')).toHaveLength(2));
    expect(savedInputs()[1]).toEqual({ ...afterForm, hiddenProjectIds: [] });
  });
});

describe('maintenance', () => {
  it('unticks the clear box after a failed clear and shows the failure', async () => {
    renderPage({ clear_session_index: { err: { kind: 'store', message: 'disk I/O error' } } });
    const clear = screen.getByRole('button', { name: 'Clear Session Index' });
    expect(clear).toBeDisabled();
    await userEvent.click(screen.getByRole('checkbox', { name: 'Confirm clear session index' }));
    await userEvent.click(clear);
    const panel = screen.getByRole('region', { name: 'Indexing' });
    expect(await within(panel).findByRole('alert')).toHaveTextContent('disk I/O error');
    expect(screen.getByRole('checkbox', { name: 'Confirm clear session index' })).not.toBeChecked();
    expect(clear).toBeDisabled();
  });

  it('unticks the rebuild box once the rebuild has ended, so the next one asks again', async () => {
    renderPage();
    await userEvent.click(screen.getByRole('checkbox', { name: 'Confirm rebuild cache' }));
    await userEvent.click(screen.getByRole('button', { name: 'Rebuild Cache' }));
    expect(await screen.findByRole('heading', { name: 'Scan complete' })).toBeInTheDocument();
    expect(fixtureCalls('rebuild_cache')).toHaveLength(1);
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'Confirm rebuild cache' })).not.toBeChecked());
    expect(screen.getByRole('button', { name: 'Rebuild Cache' })).toBeDisabled();
  });
});
