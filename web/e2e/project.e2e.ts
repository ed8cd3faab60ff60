import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { phasePanel, portfolio, projectCard, projectDetail } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import type { ProjectMilestoneDto } from '@/lib/types';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';
import { projectCharts, sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const ID = 'atlas-0a1b2c3d';
const ROOT = '/home/dev/Documents/atlas dashboard#2';

const phase = (number: string, name: string | null, state: 'done' | 'current' | 'future', plans = 3) => ({
  number,
  name,
  isCurrent: state === 'current',
  completedAt: state === 'done' ? 1_765_000_000_000 : null,
  completedPlanCount: state === 'done' ? plans : state === 'current' ? 1 : 0,
  totalPlanCount: plans,
  state: state === 'future' ? ('ahead' as const) : state,
});

const milestones: ProjectMilestoneDto[] = [
  {
    name: 'v1.0 Foundations',
    progressPct: 100,
    phaseCount: 3,
    completedPhaseCount: 3,
    isCurrent: false,
    phases: [phase('1', 'Scaffold', 'done'), phase('2', 'Parser', 'done'), phase('3', 'Cache', 'done')],
  },
  {
    name: 'v2.0 Live sync',
    progressPct: 62.5,
    phaseCount: 4,
    completedPhaseCount: 2,
    isCurrent: true,
    phases: [phase('4', 'Watcher', 'done'), phase('5', 'Events', 'done'), phase('6', 'Tray refresh', 'current'), phase('7', null, 'future')],
  },
  { name: null, progressPct: 0, phaseCount: 2, completedPhaseCount: 0, isCurrent: false, phases: [phase('8', 'Polish', 'future'), phase('9', 'Release', 'future')] },
];

const items = [
  ['Debounce tray refresh requests', true],
  ['Rebuild the menu from a fresh state', true],
  ['Draw one bar per shown project', true],
  ['Render the template icon at 2x', false],
  ['Wire "Copy Next Command"', false],
  ['Handle a missing tray watcher', false],
  ['Document the refresh flow', false],
].map(([text, checked], i) => ({
  planPath: `/home/dev/Documents/atlas/.planning/phases/06-tray/06-0${1 + (i >> 2)}-PLAN.md`,
  ord: i,
  text: text as string,
  checked: checked as boolean,
  lineNo: 10 + i,
}));

const excerpt = [
  '# Current Position',
  'Phase: 6 of 9 (Tray refresh)',
  'Plan: 2 of 2 in current phase',
  'Status: executing <b>now</b>',
  '',
  '## Next',
  '- [ ] Render the **template** icon',
  '####### not a heading',
].join('\n');

/** What the native side renders of it (parser/markdown_html.cc): the inline HTML is text. */
const excerptHtml = [
  '<h1>Current Position</h1>',
  '<p>Phase: 6 of 9 (Tray refresh)<br />',
  'Plan: 2 of 2 in current phase<br />',
  'Status: executing &lt;b&gt;now&lt;/b&gt;</p>',
  '<h2>Next</h2>',
  '<ul>',
  '<li><input type="checkbox" disabled="" /> Render the <strong>template</strong> icon<br />',
  '####### not a heading</li>',
  '</ul>',
  '',
].join('\n');

const answers = (overrides: Record<string, FixtureAnswer | FixtureAnswer[]> = {}): Record<string, FixtureAnswer | FixtureAnswer[]> => ({
  get_project: {
    ok: projectDetail({
      id: ID,
      name: 'atlas-dashboard',
      rootPath: ROOT,
      currentMilestoneName: 'v2.0 Live sync',
      currentPhaseNumber: '6',
      currentPhaseName: 'Tray refresh',
      milestoneProgressPct: 33.5,
      nextCommand: '/kelpa-execute-phase 6',
    }),
  },
  get_project_milestones: { ok: milestones },
  get_project_phase_panel: {
    ok: phasePanel({
      phaseNumber: '6',
      phaseName: 'Tray refresh',
      planPath: items[0]!.planPath,
      statePath: '/home/dev/Documents/atlas/.planning/STATE.md',
      stateExcerpt: excerpt,
      stateExcerptHtml: excerptHtml,
      completedItemCount: 3,
      totalItemCount: 7,
      completedPlanCount: 1,
      totalPlanCount: 3,
      items,
    }),
  },
  list_project_sessions: { ok: { rows: sessionRows(8).map(({ projectId, projectName, ...row }) => row), total: 180, page: 1, pageSize: 50 } },
  get_project_chart_data: { ok: projectCharts() },
  ...overrides,
});

const lastArgs = async (page: Page, cmd: string) => {
  const calls = await fixture.callsOf(page, cmd);
  return calls[calls.length - 1]?.args as Record<string, unknown> | undefined;
};

describe('project page', () => {
  it('shows the header, summary, timeline, current phase and current position', async () => {
    const { page, problems } = await openApp(session, { path: `/project/${ID}`, answers: answers() });
    await page.getByRole('heading', { level: 1, name: 'atlas-dashboard' }).waitFor();
    await until(() => page.locator('.detail-header p').innerText()).toBe(ROOT);
    await until(() => page.locator('.detail-summary').innerText()).toMatch(/v2\.0 Live sync[\s\S]*Phase 6: Tray refresh[\s\S]*34%/);

    // The second milestone holds the current phase, so only it is open.
    const rows = page.locator('button.timeline-milestone-row');
    await until(() => rows.evaluateAll((els) => els.map((el) => el.getAttribute('aria-expanded')))).toEqual(['false', 'true', 'false']);
    await until(() => rows.nth(2).innerText()).toMatch(/^Milestone not available\s+0%$/);
    // Each row says whether its phase is done, current or still ahead.
    await until(() =>
      page.locator('#milestone-1-phases li').evaluateAll((els) =>
        els.map((el) => [el.firstElementChild?.textContent, el.lastElementChild?.textContent].join(' | ')),
      ),
    ).toEqual([
      'Phase 4: Watcher | Done',
      'Phase 5: Events | Done',
      'Phase 6: Tray refresh | Current',
      'Phase 7: Phase not available | Ahead',
    ]);
    await until(() => rows.nth(1).locator('.timeline-segment').evaluateAll((els) => els.map((el) => el.className))).toEqual([
      'timeline-segment completed',
      'timeline-segment completed',
      'timeline-segment current',
      'timeline-segment future',
    ]);
    await rows.nth(0).click();
    await until(() => page.locator('#milestone-0-phases li').count()).toBe(3);
    await until(() => page.locator('#milestone-1-phases').count()).toBe(1);

    // The badge counts the phase's plans; the check-list shows each item as its file has it.
    await until(() => page.locator('.plan-count-badge').innerText()).toBe('1 of 3 plans complete');
    await until(() => page.locator('.plan-item.checked').count()).toBe(3);

    const excerptPanel = page.getByRole('region', { name: 'Current Position' });
    await until(() => excerptPanel.locator('h1').innerText()).toBe('Current Position');
    await until(() => excerptPanel.locator('h2').innerText()).toBe('Next');
    await until(() => excerptPanel.locator('.state-excerpt-body p').first().innerText()).toContain('Status: executing <b>now</b>');
    await until(() => excerptPanel.locator('li').innerText()).toContain('####### not a heading');
    await until(() => excerptPanel.locator('li strong').innerText()).toBe('template');
    await until(() => excerptPanel.locator('b').count()).toBe(0);

    await page.getByRole('button', { name: 'Open PLAN.md' }).click();
    await page.getByRole('button', { name: 'Open in VS Code' }).click();
    await page.getByRole('button', { name: 'Open Folder' }).click();
    await page.getByRole('button', { name: 'Copy next command' }).click();
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.callsOf('plugin:clipboard|write_text').length === 1);
    expect((await fixture.callsOf(page, 'plugin:opener|open_url')).map((c) => c.args)).toEqual([
      { url: `vscode://file/${items[0]!.planPath}` },
      { url: 'vscode://file//home/dev/Documents/atlas%20dashboard%232' },
    ]);
    await until(() => lastArgs(page, 'plugin:opener|reveal_item_in_dir')).toEqual({ paths: [ROOT] });
    await until(() => lastArgs(page, 'plugin:clipboard|write_text')).toEqual({ text: '/kelpa-execute-phase 6' });
    await until(() => page.locator('.parse-error-alert').count()).toBe(0);
    expect(problems).toEqual([]);

    await rows.nth(0).click();
    await screenshot(page, 'project-overview-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.locator('html[data-color-scheme="dark"]').waitFor();
    await screenshot(page, 'project-overview-dark');
    await page.context().close();
  });

  it('shows the action message when a desktop action fails, until the next action', async () => {
    const { page } = await openApp(session, {
      path: `/project/${ID}`,
      answers: answers({ 'plugin:clipboard|write_text': { err: 'clipboard unavailable' } }),
    });
    await page.getByRole('button', { name: 'Copy next command' }).click();
    const alert = page.locator('.parse-error-alert[role="alert"]');
    await alert.waitFor();
    await until(() => alert.innerText()).toBe('Action failed. Check the configured project path and try again.');
    await page.getByRole('button', { name: 'Open Folder' }).click();
    await page.waitForFunction(() => document.querySelector('.parse-error-alert') == null);
    await page.context().close();
  });

  it('selects tabs on focus with wrapping arrow keys, and pages and sorts the sessions', async () => {
    const sessionsPage = (n: number) => ({ ok: { rows: sessionRows(8, n), total: 180, page: n, pageSize: 50 } });
    const { page } = await openApp(session, {
      path: `/project/${ID}`,
      answers: answers({ list_project_sessions: [sessionsPage(1), sessionsPage(2), sessionsPage(3)] }),
    });
    const tab = (name: string) => page.getByRole('tab', { name });
    const selected = (name: string) => page.getByRole('tab', { name, selected: true }).waitFor();
    await tab('Overview').focus();
    await page.keyboard.press('ArrowLeft');
    await selected('Charts');
    await page.keyboard.press('ArrowRight');
    await selected('Overview');
    await page.keyboard.press('ArrowRight');
    await selected('Sessions');

    await page.locator('.sessions-table tbody tr').first().waitFor();
    await until(() => page.locator('.sessions-table thead th').count()).toBe(6);
    await until(() => page.getByText('Page 1 of 4').count()).toBe(1);
    await page.getByRole('button', { name: 'Next page' }).click();
    await page.getByText('Page 2 of 4').waitFor();
    await page.getByRole('button', { name: 'Next page' }).click();
    await page.getByText('Page 3 of 4').waitFor();
    await page.waitForFunction(() => {
      const calls = window.__KELPA_FIXTURE__!.callsOf('list_project_sessions');
      return (calls[calls.length - 1]!.args as any).page === 3;
    });
    await page.getByRole('button', { name: 'Tokens In' }).click();
    await page.waitForFunction(() => {
      const calls = window.__KELPA_FIXTURE__!.callsOf('list_project_sessions');
      return (calls[calls.length - 1]!.args as any).sort === 'tokensIn';
    });
    await until(() => lastArgs(page, 'list_project_sessions')).toEqual({
      projectId: ID,
      sort: 'tokensIn',
      direction: 'desc',
      page: 1,
      pageSize: 50,
    });
    await until(() => page.getByRole('link', { name: 'See all sessions' }).getAttribute('href')).toBe(`/sessions?project=${ID}`);
    await page.locator('.sessions-table tbody tr').first().waitFor();
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.locator('html[data-color-scheme="dark"]').waitFor();
    await screenshot(page, 'project-sessions-dark');
    await page.context().close();
  });

  it('draws the charts over a chosen range and keeps working after a reload', async () => {
    const { page } = await openApp(session, { path: `/project/${ID}`, answers: answers() });
    await page.getByRole('tab', { name: 'Charts' }).click();
    await page.locator('.charts-grid .recharts-bar-rectangle').first().waitFor();
    await until(() => page.locator('.chart-card-subtitle').allInnerTexts()).toEqual([
      'Last 30 days session volume',
      'Last 30 days attributed token totals',
      'Last 30 days wall-clock session duration',
      'Last 30 days completed plans per week',
    ]);
    await until(() => page.getByRole('button', { name: '30d' }).getAttribute('aria-pressed')).toBe('true');
    await page.locator('.recharts-line-curve').waitFor();
    await screenshot(page, 'project-charts-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.locator('html[data-color-scheme="dark"]').waitFor();
    await screenshot(page, 'project-charts-dark');

    await fixture.setAnswer(page, 'get_project_chart_data', {
      ok: { ...projectCharts(), milestoneVelocity: [] },
    });
    await page.getByRole('button', { name: 'All' }).click();
    await page.getByText('No data for this period.').waitFor();
    await until(() => lastArgs(page, 'get_project_chart_data')).toEqual({ projectId: ID, range: 'all' });
    expect((await page.locator('.chart-card-subtitle').allInnerTexts()).every((t) => t.startsWith('All-time'))).toBe(true);
    await until(() => page.locator('.chart-empty-state').count()).toBe(1);

    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'atlas-dashboard' }).waitFor();
    // Tab state is not stored: the page opens on the overview again.
    await until(() => page.getByRole('tab', { name: 'Overview' }).getAttribute('aria-selected')).toBe('true');
    await page.locator('.plan-count-badge').waitFor();
    await page.context().close();
  });

  it('shows the empty sessions state with the link to the filtered browser', async () => {
    const { page } = await openApp(session, {
      path: `/project/${ID}`,
      answers: answers({
        list_project_sessions: { ok: { rows: [], total: 0, page: 1, pageSize: 50 } },
        get_portfolio: { ok: portfolio({ projects: [projectCard({ id: ID, name: 'atlas-dashboard' })] }) },
      }),
    });
    await page.getByRole('tab', { name: 'Sessions' }).click();
    await page.getByText('No sessions for this project').waitFor();
    await page.getByRole('link', { name: 'See all sessions' }).click();
    await page.waitForFunction(() => window.location.pathname === '/sessions');
    await until(() => page.evaluate(() => window.location.search)).toBe(`?project=${ID}`);
    await page.getByRole('heading', { level: 1, name: 'Sessions' }).waitFor();
    await page.locator('.filter-chip').first().waitFor();
    await until(() => page.locator('.filter-chip').allInnerTexts()).toEqual(['Project: atlas-dashboard']);
    await page.context().close();
  });

  it('says at once that an unknown project is no longer in the cache, without retrying', async () => {
    const { page } = await openApp(session, {
      path: '/project/missing-00000000',
      answers: answers({ get_project: { err: { kind: 'store', message: 'project not found' } } }),
    });
    await page.getByText('This project is no longer in the cache').waitFor({ timeout: 2_000 });
    await until(() => page.locator('[role="alert"]').innerText()).toContain('Scan Projects on the portfolio finds it again');
    expect((await fixture.callsOf(page, 'get_project')).length).toBe(1);

    await page.getByRole('link', { name: 'Back to Portfolio' }).click();
    await page.waitForFunction(() => window.location.pathname === '/');
    await page.context().close();
  });

  it('shows the failure state for a project that fails to load after the retries', async () => {
    const { page } = await openApp(session, {
      path: '/project/missing-00000000',
      answers: answers({ get_project: { err: { kind: 'store', message: 'database is locked' } } }),
    });
    await until(() => page.getByText('Loading project').count()).toBe(1);
    await page.getByText('Project failed to load').waitFor({ timeout: 30_000 });
    await until(() => page.locator('[role="alert"]').innerText()).toContain('Check the project cache and try again.');
    await page.getByRole('link', { name: 'Back to Portfolio' }).click();
    await page.waitForFunction(() => window.location.pathname === '/');
    await page.context().close();
  });

  it('refreshes what it shows after a rescan of this project and a new session', async () => {
    const { page } = await openApp(session, { path: `/project/${ID}`, answers: answers() });
    await page.getByRole('heading', { level: 1, name: 'atlas-dashboard' }).waitFor();
    await page.waitForFunction(() => window.__KELPA_FIXTURE__!.listenerCount('project:updated') === 1);
    await fixture.setAnswer(page, 'get_project', { ok: projectDetail({ id: ID, name: 'atlas-dashboard-renamed', rootPath: ROOT }) });
    await fixture.emit(page, 'project:updated', { id: 'some-other-project' });
    await fixture.emit(page, 'project:updated', { id: ID });
    await page.getByRole('heading', { level: 1, name: 'atlas-dashboard-renamed' }).waitFor();

    await page.getByRole('tab', { name: 'Sessions' }).click();
    await page.locator('.sessions-table tbody tr').first().waitFor();
    const before = (await fixture.callsOf(page, 'list_project_sessions')).length;
    await fixture.emit(page, 'session:new', { id: 'claude:new', projectId: ID });
    await page.waitForFunction((n) => window.__KELPA_FIXTURE__!.callsOf('list_project_sessions').length > n, before);
    await page.context().close();
  });

  it('stacks the header, summary and overview on a narrow window', async () => {
    const { page } = await openApp(session, { path: `/project/${ID}`, answers: answers(), width: 640 });
    await page.locator('.plan-count-badge').waitFor();
    const columns = await page.evaluate(() =>
      ['.detail-summary', '.overview-grid'].map((sel) => getComputedStyle(document.querySelector(sel)!).gridTemplateColumns.split(' ').length),
    );
    expect(columns).toEqual([1, 1]);
    await screenshot(page, 'project-overview-light-640');
    await page.context().close();
  });
});
