import { describe, expect, it, test } from 'vitest';
import * as api from '../api-client';
import { installFixtureBridge } from '@/testing/fixture-bridge';
import { defaultAnswers } from '@/testing/data';
import type { SettingsInput } from '../types';

const page = { sort: 'startedAt', direction: 'desc', page: 2, pageSize: 50 } as const;

describe('command client outside the desktop window', () => {
  test.each([
    ['a plain command', () => api.getPortfolio()],
    ['a channel command', () => api.scanProjects(() => {})],
    ['a framework command', () => api.writeClipboardText('x')],
  ])('%s rejects with an error that names invoke', async (_name, call) => {
    await expect(call()).rejects.toThrow(/invoke/);
  });
});

describe('command client over the bridge', () => {
  test.each([
    ['get_boot_status', () => api.getBootStatus(), {}],
    ['get_settings', () => api.getSettings(), {}],
    ['get_watcher_status', () => api.getWatcherStatus(), {}],
    ['get_portfolio', () => api.getPortfolio(), {}],
    ['clear_session_index', () => api.clearSessionIndex(), {}],
    ['get_portfolio_heatmap', () => api.getPortfolioHeatmap(90), { days: 90 }],
    ['get_project', () => api.getProject('a b'), { projectId: 'a b' }],
    ['get_project_milestones', () => api.getProjectMilestones('p'), { projectId: 'p' }],
    ['get_project_phase_panel', () => api.getProjectPhasePanel('p'), { projectId: 'p' }],
    [
      'list_project_sessions',
      () => api.listProjectSessions('p', page),
      { projectId: 'p', sort: 'startedAt', direction: 'desc', page: 2, pageSize: 50 },
    ],
    ['get_project_chart_data', () => api.getProjectChartData('p', '7d'), { projectId: 'p', range: '7d' }],
    [
      'list_global_sessions',
      () => api.listGlobalSessions({ source: 'codex' }, { ...page, pageSize: 100 }),
      { filters: { source: 'codex' }, sort: 'startedAt', direction: 'desc', page: 2, pageSize: 100 },
    ],
    ['get_global_chart_data', () => api.getGlobalChartData({}), { filters: {} }],
    ['plugin:clipboard|write_text', () => api.writeClipboardText('/kelpa-next'), { text: '/kelpa-next' }],
    ['plugin:opener|open_url', () => api.openUrl('vscode://file//x'), { url: 'vscode://file//x' }],
    ['plugin:opener|reveal_item_in_dir', () => api.revealItemInDir('/x/y'), { paths: ['/x/y'] }],
    ['plugin:app|version', () => api.getAppVersion(), {}],
    ['plugin:updater|check', () => api.checkForUpdate(), {}],
  ] as const)('%s sends its arguments', async (cmd, call, args) => {
    installFixtureBridge({ answers: defaultAnswers() });
    await call();
    expect(window.__KELPA_FIXTURE__!.calls).toEqual([{ cmd, args }]);
  });

  it('sends the whole settings record under "input"', async () => {
    installFixtureBridge({ answers: defaultAnswers() });
    const input: SettingsInput = {
      scanRoots: ['~/work'],
      hiddenProjectIds: ['a'],
      trayHiddenProjectIds: [],
      autostartEnabled: true,
      trayBarMaxProjects: 4,
      trayBarSort: 'name',
      globalSessionsDefaultRange: '30d',
    };
    await api.saveSettings(input);
    expect(window.__KELPA_FIXTURE__!.calls[0]).toEqual({ cmd: 'save_settings', args: { input } });
  });

  it('rejects with the AppError object exactly as the native side sent it', async () => {
    const error = { kind: 'invalidScanRoot', message: 'too broad', path: '/home/dev', reason: 'too broad' };
    installFixtureBridge({ answers: { get_settings: { err: error } } });
    await expect(api.getSettings()).rejects.toEqual(error);
  });

  it('hands every channel message to the handler in order and resolves with the summary', async () => {
    const messages = [
      { event: 'started', data: { root_count: 1 } },
      { event: 'projectFound', data: { project_id: 'a', project_name: 'a', root_path: '/a' } },
      { event: 'finished', data: { discovered_count: 1, parsed_count: 1, error_count: 0 } },
    ];
    const summary = { discoveredCount: 1, parsedCount: 1, errorCount: 0 };
    installFixtureBridge({ answers: { scan_projects: { steps: [...messages.map((message) => ({ message })), { ok: summary }] } } });
    const seen: unknown[] = [];
    await expect(api.scanProjects((m) => seen.push(m))).resolves.toEqual(summary);
    expect(seen).toEqual(messages);
    expect(window.__KELPA_FIXTURE__!.calls[0]).toEqual({ cmd: 'scan_projects', args: { onEvent: '__CHANNEL__:1' } });
  });

  it('gives each run a channel of its own', async () => {
    installFixtureBridge({ answers: defaultAnswers() });
    await api.indexSessions(() => {});
    await api.rebuildCache(() => {});
    expect(window.__KELPA_FIXTURE__!.calls.map((c) => c.args)).toEqual([
      { onEvent: '__CHANNEL__:1' },
      { onEvent: '__CHANNEL__:2' },
    ]);
  });
});
