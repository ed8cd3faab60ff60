// Settings saves started on different pages while an earlier one is still in flight: each is
// built from the record the save before it stored, so none writes the other's change back over.
// (The session browser's range save is checked in Chromium: its select needs a real layout.)

import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it } from 'vitest';
import { installFixtureBridge, type FixtureAnswer } from '@/testing/fixture-bridge';
import { defaultAnswers, portfolio, projectCard, settings } from '@/testing/data';
import type { AppSettings } from '@/lib/types';
import { App } from '../app';
import { preloadPages } from '../routes/later-pages';

const fixture = () => window.__KELPA_FIXTURE__!;
const savedInputs = () => fixture().callsOf('save_settings').map((call) => (call.args as { input: AppSettings }).input);
const navLink = (name: string) => screen.getByRole('link', { name });

function renderApp(path: string, answers: Record<string, FixtureAnswer | FixtureAnswer[]>) {
  installFixtureBridge({ answers: { ...defaultAnswers(), ...answers } });
  window.history.replaceState(null, '', path);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <App />
    </QueryClientProvider>,
  );
}

const stored = settings({ hiddenProjectIds: ['old-1'], globalSessionsDefaultRange: '7d' });

// The pages outside the start bundle, loaded as the running page loads them once it has settled:
// a page still suspended would wait on React's act queue, which a synchronous render never flushes.
beforeAll(preloadPages);

describe('settings saves across pages', () => {
  it('hides a project after a settings-form save still in flight and keeps that save', async () => {
    const afterForm = { ...stored, autostartEnabled: true };
    const afterHide = { ...afterForm, hiddenProjectIds: ['old-1', 'alpha-1'] };
    renderApp('/settings', {
      get_settings: { ok: stored },
      get_portfolio: { ok: portfolio({ projects: [projectCard({ id: 'alpha-1', name: 'alpha' })] }) },
      save_settings: [{ steps: [{ hold: 'form-save' }, { ok: afterForm }] }, { ok: afterHide }],
    });
    const save = screen.getByRole('button', { name: 'Save Settings' });
    await waitFor(() => expect(save).toBeEnabled());
    await userEvent.click(screen.getByRole('checkbox', { name: 'Launch on login' }));
    await userEvent.click(save);
    await waitFor(() => expect(savedInputs()).toHaveLength(1));

    // The form's save is still running when the project is hidden on the portfolio.
    await userEvent.click(navLink('Portfolio'));
    const hide = await screen.findByRole('button', { name: 'Hide Project' });
    await waitFor(() => expect(hide).toBeEnabled());
    await userEvent.click(hide);
    expect(hide).toBeDisabled();
    // The form's record is stored only when its save ends.
    fixture().setAnswer('get_settings', { ok: afterForm });
    fixture().release('form-save');

    await waitFor(() => expect(savedInputs()).toHaveLength(2));
    expect(savedInputs()).toEqual([afterForm, afterHide]);
    await waitFor(() => expect(hide).toBeEnabled());
  });
});
