// Layout and accessibility of the pages as a demanding user meets them: long names and paths,
// narrow windows, hover and feedback states, keyboard focus, history, loading and locales.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { phasePanel, portfolio, projectCard, projectDetail, settings } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import type { ProjectMilestoneDto } from '@/lib/types';
import { fixture, launch, openApp, screenshot, type E2eSession, type OpenOptions } from './support/browser';
import { until, eventually, eventuallyEqual, expectCount, expectText } from './support/expect';
import { globalCharts, projectCharts, sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

type Answers = Record<string, FixtureAnswer | FixtureAnswer[]>;

// Too long for its column at 800 px, now that the row prints its percentage only once, after the track.
const LONG_MILESTONE = 'v1.1 MCP Distribution and Registry Publishing (SHIPPED 2026-02-04)';
const LONG_PATH = `/home/dev/Documents/${'deeply_nested_folder_without_a_break_'.repeat(6)}end/.planning/ROADMAP.md`;

const phase = (number: string, done: boolean) => ({
  number,
  name: `Phase ${number}`,
  isCurrent: false,
  completedAt: done ? 1_765_000_000_000 : null,
  completedPlanCount: done ? 2 : 0,
  totalPlanCount: 2,
  state: done ? ('done' as const) : ('ahead' as const),
});

const milestones: ProjectMilestoneDto[] = [
  { name: LONG_MILESTONE, progressPct: 80, phaseCount: 5, completedPhaseCount: 4, isCurrent: true, phases: ['1', '2', '3', '4', '5'].map((n) => phase(n, n !== '5')) },
  { name: 'v1.2 Polish', progressPct: 0, phaseCount: 2, completedPhaseCount: 0, isCurrent: false, phases: [phase('6', false), phase('7', false)] },
];

const excerpt = ['# Current Position', 'Phase: 6 of 9', '', '## Next', ...Array.from({ length: 40 }, (_, i) => `Line ${i + 1} of the state file`)].join('\n');
const stateLines = Array.from({ length: 40 }, (_, i) => `Line ${i + 1} of the state file`);
/** What the native side renders of it (parser/markdown_html.cc). */
const excerptHtml = `<h1>Current Position</h1>\n<p>Phase: 6 of 9</p>\n<h2>Next</h2>\n<p>${stateLines.join('<br />\n')}</p>\n`;

const projectAnswers = (id: string, name: string): Answers => ({
  get_project: { ok: projectDetail({ id, name, rootPath: `/home/dev/Documents/${name}` }) },
  get_project_milestones: { ok: milestones },
  get_project_phase_panel: { ok: phasePanel({ statePath: `/home/dev/Documents/${name}/.planning/STATE.md`, stateExcerpt: excerpt, stateExcerptHtml: excerptHtml }) },
  list_project_sessions: { ok: { rows: sessionRows(8).map(({ projectId: _id, projectName: _name, ...row }) => row), total: 180, page: 1, pageSize: 50 } },
  get_project_chart_data: { ok: projectCharts() },
});

const manyCards = portfolio({
  projects: Array.from({ length: 12 }, (_, i) => projectCard({ id: `project-${i}`, name: `project-${i}` })),
});

async function shots(page: Page, name: string) {
  await screenshot(page, `${name}-light`);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.locator('html.dark').waitFor();
  await screenshot(page, `${name}-dark`);
  await page.emulateMedia({ colorScheme: 'light' });
  await page.locator('html:not(.dark)').waitFor();
}

const open = (options: OpenOptions) => openApp(session, options);

describe('long texts', () => {
  it('cuts a long milestone name at its column, never under the track, and names it in full in a tooltip', async () => {
    const { page } = await open({ path: '/project/atlas', answers: projectAnswers('atlas', 'atlas'), width: 800 });
    const row = page.locator('.timeline-milestone-row').first();
    await row.waitFor();
    const label = row.locator('span').first();
    await eventuallyEqual(() => label.getAttribute('title'), `${LONG_MILESTONE} - 80%`);
    const geometry = await label.evaluate((el) => {
      const track = el.parentElement!.querySelector('.timeline-track')!.getBoundingClientRect();
      const style = getComputedStyle(el);
      return {
        fitsOrClips: el.scrollWidth <= el.clientWidth || (style.overflowX === 'hidden' && style.textOverflow === 'ellipsis'),
        cut: el.scrollWidth > el.clientWidth,
        endsBeforeTrack: el.getBoundingClientRect().right <= track.left,
      };
    });
    expect(geometry).toEqual({ fitsOrClips: true, cut: true, endsBeforeTrack: true });
    await shots(page, 'timeline-long-name-800');
    await page.context().close();
  });

  it('wraps a long path inside the parse-error alert of the narrow maintenance column', async () => {
    const { page } = await open({
      path: '/settings',
      width: 1000,
      answers: {
        rebuild_cache: {
          steps: [
            { message: { event: 'started', data: { root_count: 1 } } },
            { message: { event: 'projectFound', data: { project_id: 'a', project_name: 'atlas', root_path: '/a' } } },
            { message: { event: 'projectParseError', data: { project_id: 'a', project_name: 'atlas', file_path: LONG_PATH, message: 'bad' } } },
            { message: { event: 'finished', data: { discovered_count: 1, parsed_count: 0, error_count: 1 } } },
            { ok: { discoveredCount: 1, parsedCount: 0, errorCount: 1 } },
          ],
        },
      },
    });
    await page.getByRole('checkbox', { name: 'Confirm rebuild cache' }).click();
    await page.getByRole('button', { name: 'Rebuild Cache' }).click();
    const alert = page.locator('.parse-error-alert', { hasText: 'atlas' });
    await expectText(alert, new RegExp(LONG_PATH.slice(-30).replace(/[.]/g, '\\.')));
    const spill = await alert.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const parent = el.parentElement!.getBoundingClientRect();
      return { inner: el.scrollWidth - el.clientWidth, outer: Math.round(box.right - parent.right) };
    });
    expect(spill.inner).toBe(0);
    expect(spill.outer).toBeLessThanOrEqual(0);
    await shots(page, 'settings-long-path-alert');
    await page.context().close();
  });
});

describe('history', () => {
  it('opens a project at the top from a scrolled portfolio, and back returns to the scrolled place', async () => {
    const { page } = await open({ path: '/', height: 600, answers: { get_portfolio: { ok: manyCards }, ...projectAnswers('project-9', 'project-9') } });
    const card = page.getByRole('link', { name: 'project-9' });
    // Visit the project once, so its page is cached and tall at once the next time.
    await card.click();
    await page.getByRole('heading', { level: 1, name: 'project-9' }).waitFor();
    await page.goBack();
    await card.waitFor();
    // The portfolio's own scan has ended and its refetch is drawn: the page keeps its height
    // from here, so the place scrolled to is the place the page remembers.
    await expectText(page.locator('#scan-status-title'), 'Scan complete');
    await card.scrollIntoViewIfNeeded();
    await page.evaluate(() => window.scrollBy(0, 200));
    const scrolled = await eventually(
      () => page.evaluate(() => window.scrollY),
      (y) => expect(y).toBeGreaterThan(400),
    );
    await card.click();
    await page.getByRole('heading', { level: 1, name: 'project-9' }).waitFor();
    await eventuallyEqual(() => page.evaluate(() => window.scrollY), 0);

    await page.goBack();
    await card.waitFor();
    await eventuallyEqual(() => page.evaluate(() => Math.round(window.scrollY)), Math.round(scrolled));
    await page.goForward();
    await page.getByRole('heading', { level: 1, name: 'project-9' }).waitFor();
    await eventuallyEqual(() => page.evaluate(() => window.scrollY), 0);
    await page.context().close();
  });
});

describe('project card', () => {
  it('keeps both buttons in place and the card height through hover and "Copied"', async () => {
    const { page } = await open({ path: '/', answers: { get_portfolio: { ok: portfolio({ projects: [projectCard({ name: 'atlas' })] }) } } });
    const card = page.locator('.project-card').first();
    await card.waitFor();
    const layout = () =>
      card.evaluate((el) => {
        const frame = el.getBoundingClientRect();
        const at = (button: Element) => {
          const r = button.getBoundingClientRect();
          return [Math.round(r.x - frame.x), Math.round(r.y - frame.y), Math.round(r.width)];
        };
        const copy = el.querySelector('.project-card-actions .card-copy-action')!;
        const hide = [...el.querySelectorAll('.project-card-actions button')].find((b) => b !== copy)!;
        return { copy: at(copy), hide: at(hide), height: Math.round(el.getBoundingClientRect().height) };
      });
    await page.mouse.move(1, 1);
    const rest = await layout();
    await card.hover();
    const copy = page.getByRole('button', { name: 'Copy next command' });
    await eventuallyEqual(() => copy.evaluate((el) => getComputedStyle(el).opacity), '1');
    await until(() => layout()).toEqual(rest);
    await copy.click();
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    await until(() => layout()).toEqual(rest);
    await shots(page, 'card-copied');
    await page.context().close();
  });
});

describe('session filters', () => {
  const browserAnswers = (): Answers => ({
    get_settings: { ok: settings({ globalSessionsDefaultRange: '30d' }) },
    get_portfolio: {
      ok: portfolio({
        projects: [
          projectCard({ id: 'short', name: 'atlas' }),
          projectCard({ id: 'long', name: 'cobalt-command-line-interface-with-a-really-long-project-name' }),
        ],
      }),
    },
    list_global_sessions: { ok: { rows: sessionRows(12), total: 250, page: 1, pageSize: 100 } },
    get_global_chart_data: { ok: globalCharts() },
  });

  it('says why a fractional token bound is not applied, and neither puts it in the URL nor filters by it', async () => {
    const { page } = await open({ path: '/sessions', answers: browserAnswers() });
    await page.getByText('250 sessions').waitFor();
    const field = page.getByLabel('Minimum tokens');
    await field.fill('2000000.5');
    await expectText(page.locator('.filter-refusal'), 'Not applied: enter a whole number of 0 or more');
    await until(() => field.getAttribute('aria-invalid')).toBe('true');
    expect(new URL(page.url()).searchParams.has('tmin')).toBe(false);
    await field.fill('2000000');
    await eventuallyEqual(() => page.evaluate(() => new URLSearchParams(location.search).get('tmin')), '2000000');
    await expectCount(page.locator('.filter-refusal'), 0);
    await expectText(page.locator('.filter-chip'), /2000000/);
    await page.context().close();
  });

  it('treats a page the command would refuse as absent', async () => {
    const { page } = await open({ path: '/sessions?page=1e300', answers: browserAnswers() });
    await page.getByText('250 sessions').waitFor();
    const calls = await fixture.callsOf(page, 'list_global_sessions');
    expect((calls.at(-1)!.args as { page: number }).page).toBe(1);
    await until(() => page.getByText('Sessions could not be loaded').count()).toBe(0);
    await page.context().close();
  });

  it('keeps the date-range control in place when a long project name is chosen', async () => {
    const { page } = await open({ path: '/sessions', answers: browserAnswers() });
    await page.getByText('250 sessions').waitFor();
    const range = page.getByRole('combobox', { name: 'Date range' });
    const x = () => range.evaluate((el) => Math.round(el.getBoundingClientRect().x));
    const before = await x();
    await page.getByRole('combobox', { name: 'Project' }).click();
    await page.getByRole('option', { name: /cobalt-command-line/ }).click();
    await expectText(page.getByRole('combobox', { name: 'Project' }), /cobalt-command-line/);
    await until(() => x()).toBe(before);
    const cut = await page.getByRole('combobox', { name: 'Project' }).evaluate((el) => {
      const value = el.querySelector('[data-slot="select-value"]') as HTMLElement;
      return value.scrollWidth > value.clientWidth && getComputedStyle(value).textOverflow === 'ellipsis';
    });
    expect(cut).toBe(true);
    await shots(page, 'sessions-long-project');
    await page.context().close();
  });

  it('fits the table columns at 800 px, or shows its sideways scroll bar at all times', async () => {
    const desktop = await launch({ showScrollbars: true });
    try {
      const { page } = await openApp(desktop, { path: '/sessions', answers: browserAnswers(), width: 800 });
      await page.getByText('250 sessions').waitFor();
      const wrapper = page.locator('.sessions-table-wrapper').first();
      await wrapper.locator('tbody tr').first().waitFor();
      const state = await wrapper.evaluate((el) => {
        const project = [...el.querySelectorAll('th')].find((th) => th.textContent?.includes('Project'))!;
        return {
          fits: el.scrollWidth <= el.clientWidth && project.getBoundingClientRect().right <= el.getBoundingClientRect().right,
          // The page's own bar, 10 px high, not the browser's default one.
          bar: (el as HTMLElement).offsetHeight - el.clientHeight,
        };
      });
      expect(state.fits || state.bar === 10).toBe(true);
      await shots(page, 'sessions-800');
    } finally {
      await desktop.close();
    }
  });
});

describe('numbers', () => {
  it('groups thousands as "en-US" does when the locale writes none (LANG=C.UTF-8)', async () => {
    const { page } = await open({
      path: '/',
      // The POSIX locale that LANG=C.UTF-8 gives the web view, as the page's default.
      init: `{
        const Native = Intl.NumberFormat;
        Intl.NumberFormat = function (locales, options) { return new Native(locales ?? 'en-US-u-va-posix', options); };
        Intl.NumberFormat.prototype = Native.prototype;
      }`,
      answers: { get_portfolio: { ok: portfolio({ stats: { projectsTracked: 1, activeMilestones: 1, sessionsToday: 12_899_938, tokensToday: 12 } }) } },
    });
    await until(() => page.evaluate(() => new Intl.NumberFormat().format(1234567))).toBe('1234567');
    await expectText(page.locator('.portfolio-stats'), /12,899,938/);
    await page.context().close();
  });
});

describe('keyboard focus', () => {
  it('rings a tab focused from the keyboard, not one clicked with the mouse', async () => {
    const { page } = await open({ path: '/project/atlas', answers: projectAnswers('atlas', 'atlas') });
    const sessions = page.getByRole('tab', { name: 'Sessions' });
    await sessions.click();
    await eventuallyEqual(() => sessions.getAttribute('aria-selected'), 'true');
    // The page's one focus ring: a solid outline of 2 px, once the tab has eased into its look.
    const ring = (name: string) =>
      page.getByRole('tab', { name }).evaluate(async (el) => {
        await Promise.all(el.getAnimations().map((animation) => animation.finished.catch(() => undefined)));
        const s = getComputedStyle(el);
        if (s.outlineStyle === 'none') return false;
        if (s.outlineStyle === 'solid' && parseFloat(s.outlineWidth) >= 2) return true;
        return `${s.outlineStyle} ${s.outlineWidth}`; // neither: the browser's own ring, say
      });
    expect(await ring('Sessions')).toBe(false);
    await page.keyboard.press('ArrowRight');
    await eventuallyEqual(() => page.getByRole('tab', { name: 'Charts' }).getAttribute('aria-selected'), 'true');
    await eventuallyEqual(() => ring('Charts'), true);
    await page.context().close();
  });
});

describe('project overview', () => {
  it('lets the sticky "Open STATE.md" bar reach the bottom edge of the scrolled excerpt', async () => {
    const { page } = await open({ path: '/project/atlas', answers: projectAnswers('atlas', 'atlas') });
    const panel = page.getByRole('region', { name: 'Current Position' });
    await panel.getByRole('button', { name: 'Open STATE.md' }).waitFor();
    await panel.evaluate((el) => el.scrollTo(0, 200));
    await eventually(
      () => panel.evaluate((el) => el.scrollTop),
      (top) => expect(top).toBeGreaterThan(100),
    );
    const gap = await panel.evaluate((el) => {
      const bar = el.querySelector('.state-excerpt-overflow')!.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return Math.round(box.bottom - el.clientTop - bar.bottom);
    });
    expect(gap).toBe(0);
    await shots(page, 'state-excerpt-scrolled');
    await page.context().close();
  });

  it('keeps tab, sort, page, range and opened rows when moving to a project that is still loading', async () => {
    const { page } = await open({ path: '/project/atlas', answers: projectAnswers('atlas', 'atlas') });
    const moveTo = async (id: string) => {
      for (const [cmd, ok] of Object.entries(projectAnswers(id, id))) {
        await fixture.setAnswer(page, cmd, { steps: [{ hold: id }, ok as { ok: unknown }] });
      }
      await page.evaluate((next) => {
        history.pushState({}, '', `/project/${next}`);
        dispatchEvent(new PopStateEvent('popstate'));
      }, id);
      await page.getByText('Loading project').waitFor();
      await fixture.release(page, id);
      await page.getByRole('heading', { level: 1, name: id }).waitFor();
    };

    // Opened timeline rows.
    const collapsed = page.locator('.timeline-milestone-row[aria-expanded="false"]');
    await collapsed.first().waitFor();
    await collapsed.first().click();
    await expectCount(collapsed, 0);
    await moveTo('beacon');
    await page.locator('.timeline-milestone-row').first().waitFor();
    await expectCount(collapsed, 0);

    // The sessions tab's sort and page.
    const lastList = () => fixture.callsOf(page, 'list_project_sessions').then((calls) => calls.at(-1)!.args as Record<string, unknown>);
    await page.getByRole('tab', { name: 'Sessions' }).click();
    await page.locator('th', { hasText: 'Messages' }).getByRole('button').click();
    await eventuallyEqual(() => page.locator('th', { hasText: 'Messages' }).getAttribute('aria-sort'), 'descending');
    await page.getByRole('button', { name: 'Next page' }).click();
    await eventually(lastList, (args) => expect(args).toMatchObject({ projectId: 'beacon', sort: 'messageCount', page: 2 }));
    await moveTo('cobalt');
    await eventuallyEqual(() => page.getByRole('tab', { name: 'Sessions' }).getAttribute('aria-selected'), 'true');
    await eventuallyEqual(() => page.locator('th', { hasText: 'Messages' }).getAttribute('aria-sort'), 'descending');
    await eventually(lastList, (args) => expect(args).toMatchObject({ projectId: 'cobalt', sort: 'messageCount', page: 2 }));

    // The charts tab's range.
    await page.getByRole('tab', { name: 'Charts' }).click();
    await page.getByRole('button', { name: '90d' }).click();
    await eventuallyEqual(() => page.getByRole('button', { name: '90d' }).getAttribute('aria-pressed'), 'true');
    await moveTo('delta');
    await eventuallyEqual(() => page.getByRole('tab', { name: 'Charts' }).getAttribute('aria-selected'), 'true');
    await eventuallyEqual(() => page.getByRole('button', { name: '90d' }).getAttribute('aria-pressed'), 'true');
    await page.context().close();
  });
});

describe('portfolio activity row', () => {
  it('keeps the heatmap card its own height when the index progress panel appears beside it', async () => {
    const { page } = await open({
      path: '/',
      answers: {
        index_sessions: {
          steps: [
            { message: { event: 'started', data: { root_count: 2 } } },
            { message: { event: 'sourceStarted', data: { source: 'claude', root_path: '/home/dev/.claude/projects' } } },
            { hold: 'index' },
            { ok: { root_count: 2, files_processed: 0, sessions_persisted: 0, unmatched_count: 0, error_count: 0 } },
          ],
        },
      },
    });
    const heatmap = page.locator('.activity-heatmap-card');
    await heatmap.waitFor();
    const natural = await heatmap.evaluate((el) => Math.round(el.getBoundingClientRect().height));
    await page.getByRole('button', { name: /Index Sessions/ }).click();
    await page.locator('#session-index-status-title').waitFor();
    await until(() => heatmap.evaluate((el) => Math.round(el.getBoundingClientRect().height))).toBe(natural);
    await shots(page, 'portfolio-index-running');
    await fixture.release(page, 'index');
    await page.context().close();
  });
});

describe('assistive technology', () => {
  it('announces the loading placeholders as status', async () => {
    const held: FixtureAnswer = { steps: [{ hold: 'load' }, { ok: { rows: [], total: 0, page: 1, pageSize: 50 } }] };
    const { page } = await open({
      path: '/project/atlas',
      answers: { ...projectAnswers('atlas', 'atlas'), list_project_sessions: held, get_project_chart_data: { steps: [{ hold: 'load' }, { ok: projectCharts() }] } },
    });
    await page.getByRole('tab', { name: 'Sessions' }).click();
    await page.getByRole('status', { name: 'Loading sessions' }).waitFor();
    await page.getByRole('tab', { name: 'Charts' }).click();
    await page.getByRole('status', { name: 'Loading Sessions per day' }).waitFor();
    await page.context().close();
  });
});

describe('progress channels', () => {
  it('releases a run\'s channel when its command settles, success or failure', async () => {
    const { page } = await open({
      path: '/',
      answers: {
        index_sessions: [
          { steps: [{ message: { event: 'started', data: { root_count: 2 } } }, { hold: 'first' }, { err: { kind: 'io', message: 'denied' } }] },
          { steps: [{ message: { event: 'started', data: { root_count: 2 } } }, { ok: { root_count: 2, files_processed: 0, sessions_persisted: 0, unmatched_count: 0, error_count: 0 } }] },
        ],
      },
    });
    const openChannels = () => page.evaluate(() => window.__KELPA_FIXTURE__!.openChannelCount());
    // The portfolio's own scan has run by now; its channel is gone with it.
    await eventuallyEqual(() => fixture.callsOf(page, 'scan_projects').then((calls) => calls.length), 1);
    await eventuallyEqual(openChannels, 0);
    const index = page.getByRole('button', { name: /Index Sessions/ });
    await index.click();
    await eventuallyEqual(openChannels, 1);
    await fixture.release(page, 'first');
    await eventuallyEqual(openChannels, 0);
    await eventually(() => index.isEnabled(), (enabled) => expect(enabled).toBe(true));
    await index.click();
    await eventuallyEqual(() => fixture.callsOf(page, 'index_sessions').then((calls) => calls.length), 2);
    await eventuallyEqual(openChannels, 0);
    await page.context().close();
  });
});
