// The pages as a demanding reviewer met them, with the data of a real machine: one check per
// fault found, each reading the drawn page (boxes, line breaks, focus rings, texts).

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { portfolio, projectDetail, phasePanel, settings, watcherStatus } from '@/testing/data';
import { fixture, launch, openApp, type E2eSession, type OpenOptions } from './support/browser';
import { eventually, until } from './support/expect';
import { cutTexts, focusRing, lineBreaks, settle } from './support/layout-probes';
import {
  GLYPH,
  HOSTILE_STATE_HTML,
  REVIEW_PORTFOLIO,
  REVIEW_PROJECTS,
  REVIEW_SETTINGS,
  REVIEW_WATCHER,
  projectAnswers,
  reviewAnswers,
  type Answers,
} from './support/review-data';
import { sessionRows } from './support/session-data';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const open = async (options: OpenOptions & { answers?: Answers }) => {
  const opened = await openApp(session, { height: 900, ...options, answers: reviewAnswers(options.answers) });
  return opened.page;
};
const close = (page: Page) => page.context().close();
const nav = (page: Page, name: string) => page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name }).click();

const SAP = REVIEW_PROJECTS[0]!;
const BROKEN = REVIEW_PROJECTS[4]!; // home-warehouse-system: its ROADMAP.md failed to parse

describe('1. cards', () => {
  it('keep every label and value whole at every width from 800 px, and show the activity time once', async () => {
    const page = await open({ width: 1280 });
    await page.locator('article.project-card').first().waitFor();
    for (const width of [800, 900, 1024, 1100, 1280, 1440, 1920]) {
      await page.setViewportSize({ width, height: 900 });
      await settle(page);
      const cut = await cutTexts(page, '.project-module span, .project-module strong, .project-card-meta span, .project-card h2 + p');
      expect(cut, `at ${width} px`).toEqual([]);
    }
    // The relative time stands in its cell only.
    const card = page.locator('article.project-card').first();
    const time = await card.locator('.project-module').last().locator('strong').innerText();
    expect(time).toMatch(/ago|Just now/);
    expect((await card.innerText()).split(time).length - 1).toBe(1);
    await close(page);
  });
});

describe('2. portfolio layout', () => {
  it('leaves no empty column beside the grid at 1280 px: the side panel and the grid each take the whole width', async () => {
    for (const width of [1280, 1600, 800]) {
      const page = await open({ width });
      await page.locator('article.project-card').first().waitFor();
      const boxes = await page.evaluate(() => {
        const w = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
        const layout = w('.portfolio-layout');
        const grid = w('.project-grid');
        const side = w('.portfolio-side-panel');
        return { layout: [layout.left, layout.right], grid: [grid.left, grid.right], side: [side.left, side.right, side.bottom], gridTop: grid.top };
      });
      expect(boxes.grid[0], `grid left at ${width}`).toBeCloseTo(boxes.layout[0]!, 0);
      expect(boxes.grid[1], `grid right at ${width}`).toBeCloseTo(boxes.layout[1]!, 0);
      expect(boxes.side[1]! - boxes.side[0]!, `side panel width at ${width}`).toBeCloseTo(boxes.layout[1]! - boxes.layout[0]!, 0);
      expect(boxes.side[2]!).toBeLessThanOrEqual(boxes.gridTop);
      await close(page);
    }
  });
});

describe('3. project title, path and tabs', () => {
  it('break the title and the path only at separators at 800 px, and keep every tab panel as wide as the others', async () => {
    // A folder name and a path too long for one line at 800 px, with no spaces to wrap at.
    const long = {
      ...GLYPH,
      name: 'parthspatel__glyph-rendering-pipeline_experiments',
      rootPath: '/home/dev/Documents/clients/parthspatel__glyph-rendering-pipeline_experiments/worktrees/feature_font-atlas-packing',
    };
    const page = await open({ path: `/project/${GLYPH.id}`, width: 800, answers: projectAnswers(long) });
    await page.locator('.state-excerpt').waitFor();
    const allowed = /^[/_\- ]\||^.\| /;
    for (const selector of ['.detail-header h1', '.detail-header h1 + p']) {
      const breaks = await lineBreaks(page, selector);
      expect(breaks.length, `${selector} wraps at 800 px`).toBeGreaterThan(0);
      for (const b of breaks) expect(b, `${selector} breaks at "${b}"`).toMatch(allowed);
    }

    for (const width of [800, 1280]) {
      await page.setViewportSize({ width, height: 900 });
      const widths: number[] = [];
      for (const tab of ['Overview', 'Sessions', 'Charts']) {
        await page.getByRole('tab', { name: tab }).click();
        await page.locator('[role="tabpanel"][data-state="active"]').waitFor();
        await page.waitForTimeout(300);
        widths.push(
          await page.evaluate(() => {
            const active = document.querySelector('[role="tabpanel"][data-state="active"]')!;
            return Math.round(active.getBoundingClientRect().width) + document.documentElement.scrollWidth - window.innerWidth;
          }),
        );
      }
      expect(new Set(widths).size, `tab panel widths at ${width} px: ${widths.join(', ')}`).toBe(1);
    }
    await close(page);
  });
});

describe('4. project names', () => {
  const doubled = 'SAP samples  cap';
  const shown = 'SAP samples cap agentic engineered';
  const markup = (page: Page) => page.evaluate(() => document.documentElement.outerHTML);

  it('collapse runs of white space wherever a name is shown, and keep the stored id', async () => {
    const rows = sessionRows(20).map((row, i) => (i % 2 === 0 ? { ...row, projectId: SAP.id, projectName: SAP.name } : row));
    const answers: Answers = {
      list_global_sessions: { ok: { rows, total: 20, page: 1, pageSize: 100 } },
      ...projectAnswers(SAP),
    };
    const page = await open({ width: 1280, answers });
    await page.locator('article.project-card').first().waitFor();
    expect(await markup(page)).toContain(shown);
    expect(await markup(page)).not.toContain(doubled);
    expect(await page.getByRole('link', { name: shown }).getAttribute('href')).toBe(`/project/${SAP.id}`);

    await page.getByRole('link', { name: shown }).click();
    await page.locator('.detail-header h1').waitFor();
    expect(await page.locator('.detail-header h1').innerText()).toBe(shown);
    expect(await markup(page)).not.toContain(doubled);

    await nav(page, 'Sessions');
    await page.locator('.sessions-table').waitFor();
    await page.getByRole('combobox', { name: 'Project' }).click();
    await page.getByRole('option', { name: shown }).waitFor();
    expect(await markup(page)).not.toContain(doubled);
    await page.keyboard.press('Escape');

    await nav(page, 'Settings');
    await page.getByText('Live updates active').waitFor();
    expect(await markup(page)).not.toContain(doubled);
    await close(page);
  });
});

describe('5. a project the cache does not hold', () => {
  it('is answered at once, with a real button back to the portfolio', async () => {
    const page = await open({
      path: '/project/gone-00000000',
      answers: {
        get_project: { err: { kind: 'store', message: 'project not found' } },
        get_project_milestones: { err: { kind: 'store', message: 'project not found' } },
        get_project_phase_panel: { err: { kind: 'store', message: 'project not found' } },
      },
    });
    const started = Date.now();
    await page.getByRole('heading', { name: 'This project is no longer in the cache' }).waitFor({ timeout: 1500 });
    expect(Date.now() - started).toBeLessThan(1500);
    expect(await page.getByText('Loading project').count()).toBe(0);
    expect((await fixture.callsOf(page, 'get_project')).length).toBe(1);
    const back = page.getByRole('link', { name: 'Back to Portfolio' });
    const look = await back.evaluate((el) => {
      const s = getComputedStyle(el);
      return { bg: s.backgroundColor, padding: parseFloat(s.paddingLeft), height: el.getBoundingClientRect().height, radius: parseFloat(s.borderTopLeftRadius) };
    });
    expect(look.bg).not.toBe('rgba(0, 0, 0, 0)');
    expect(look.padding).toBeGreaterThanOrEqual(8);
    expect(look.height).toBeGreaterThanOrEqual(32);
    expect(look.radius).toBeGreaterThan(0);
    await back.click();
    await page.locator('article.project-card').first().waitFor();
    await close(page);
  });
});

describe('6. parse issues', () => {
  const issues = [
    { filePath: `${BROKEN.planningPath}/ROADMAP.md`, kind: 'frontmatter', message: 'frontmatter could not be parsed: missing closing "---"' },
  ];
  const answers = (): Answers => ({
    get_project: { ok: projectDetail({ id: BROKEN.id, name: BROKEN.name, rootPath: BROKEN.rootPath, planningPath: BROKEN.planningPath, parseError: issues[0]!.message, parseIssues: issues }) },
    get_project_milestones: { ok: [] },
    get_project_phase_panel: {
      ok: phasePanel({ statePath: `${BROKEN.planningPath}/STATE.md`, planPath: `${BROKEN.planningPath}/phases/01-x/01-01-PLAN.md`, stateFileExists: false, planFileExists: false }),
    },
  });

  it('shows the stored issues on the project page and offers to open only files that exist', async () => {
    const page = await open({ path: `/project/${BROKEN.id}`, answers: answers() });
    const alert = page.locator('.parse-issues[role="alert"]');
    await alert.waitFor();
    const text = await alert.innerText();
    expect(text).toContain('Some planning files could not be parsed');
    expect(text).toContain('ROADMAP.md');
    expect(text).toContain('Front matter');
    expect(text).toContain('frontmatter could not be parsed: missing closing "---"');
    await page.locator('.state-excerpt').waitFor();
    expect(await page.locator('.state-excerpt').innerText()).toContain('The planning folder holds no STATE.md.');
    expect(await page.getByRole('button', { name: 'Open STATE.md' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Open PLAN.md' }).count()).toBe(0);
    await close(page);

    // With both files on disk both are offered.
    const withFiles = await open({
      path: `/project/${GLYPH.id}`,
    });
    await withFiles.getByRole('button', { name: 'Open STATE.md' }).waitFor();
    await withFiles.getByRole('button', { name: 'Open PLAN.md' }).waitFor();
    await close(withFiles);
  });

  it('names the file and the cause in the portfolio alert', async () => {
    const page = await open({
      answers: {
        scan_projects: {
          steps: [
            { message: { event: 'started', data: { root_count: 1 } } },
            { message: { event: 'projectFound', data: { project_id: BROKEN.id, project_name: BROKEN.name, root_path: BROKEN.rootPath, projects_total: 1 } } },
            {
              message: {
                event: 'projectParseError',
                data: {
                  project_id: BROKEN.id,
                  project_name: BROKEN.name,
                  file_path: BROKEN.planningPath,
                  message: 'One or more planning files could not be parsed',
                  issue_file_path: issues[0]!.filePath,
                  issue_kind: 'frontmatter',
                  issue_message: issues[0]!.message,
                },
              },
            },
            { message: { event: 'finished', data: { discovered_count: 1, parsed_count: 0, error_count: 1 } } },
            { ok: { discoveredCount: 1, parsedCount: 0, errorCount: 1 } },
          ],
        },
      },
    });
    const alert = page.locator('.scan-status [role="alert"]');
    await until(() => alert.innerText()).toContain(issues[0]!.filePath);
    expect(await alert.innerText()).toContain(issues[0]!.message);
    await close(page);
  });
});

describe('7. no editor', () => {
  it('says the editor was not found and how to open the folder instead', async () => {
    const page = await open({
      path: `/project/${GLYPH.id}`,
      answers: { 'plugin:opener|open_url': { err: { kind: 'io', message: 'editor not found: no program on this computer opens vscode:// links' } } },
    });
    await page.getByRole('button', { name: 'Open in VS Code' }).click();
    const alert = page.locator('.detail-panel [role="alert"]').first();
    await until(() => alert.innerText()).toContain("VS Code's command was not found");
    const text = await alert.innerText();
    expect(text).toMatch(/Use "Open (Folder|in Finder)" to open the folder instead\./);
    expect(text).not.toContain('Check the configured project path');
    // The overview's buttons say the same.
    await page.getByRole('button', { name: 'Open STATE.md' }).click();
    await until(() => alert.innerText()).toContain("VS Code's command was not found");
    await close(page);
  });
});

describe('8. update panel', () => {
  it('says "Not checked yet" before any check, and the last check\'s time and outcome after leaving and returning', async () => {
    const failed = { checkedAt: Date.now(), outcome: 'failed', message: 'network down' };
    const page = await open({
      path: '/settings',
      answers: {
        'plugin:updater|check': { err: 'network down' },
        'plugin:updater|last_check': [{ ok: null }, { ok: failed }],
      },
    });
    const title = page.locator('#update-panel-title');
    await until(() => title.innerText()).toBe('Not checked yet');
    expect(await page.locator('.update-panel').innerText()).not.toContain('latest stable version');
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await until(() => title.innerText()).toBe('Update check failed');

    await nav(page, 'Portfolio');
    await page.locator('article.project-card').first().waitFor();
    await nav(page, 'Settings');
    await until(() => title.innerText()).toBe('Update check failed');
    const panel = await page.locator('.update-panel').innerText();
    expect(panel).toMatch(/Last check: .+ · failed/);
    expect(panel).not.toContain('up to date');
    await close(page);
  });
});

describe('9. settings', () => {
  const missing = '~/work/clients';
  const withMissing = (): Answers => ({
    get_watcher_status: { ok: watcherStatus({ ...REVIEW_WATCHER, missingScanRoots: [{ root: missing, path: '/home/dev/work/clients' }] }) },
  });

  it('warns beside a scan root that does not exist and lists it in the watcher panel as missing', async () => {
    const page = await open({ path: '/settings', answers: withMissing() });
    const row = page.locator('.scan-root-row').filter({ has: page.locator(`input[value="${missing}"]`) });
    await until(() => row.innerText()).toContain('This folder does not exist; it will be watched once it does.');
    const field = page.getByRole('textbox', { name: 'Scan root 2' });
    expect(await field.getAttribute('aria-describedby')).toBeTruthy();
    const watcher = page.locator('section[aria-labelledby="watcher-status-title"]');
    const text = await watcher.innerText();
    expect(text).toContain('/home/dev/work/clients');
    expect(text).toContain('Missing');
    expect(text).not.toContain('All watched roots are using native file updates.');
    await close(page);
  });

  it('shows the outcome of a save beside the Save button, in view', async () => {
    const page = await open({ path: '/settings', width: 1280, answers: { save_settings: { ok: REVIEW_SETTINGS } } });
    await page.getByRole('textbox', { name: 'Scan root 1' }).waitFor();
    await page.getByRole('textbox', { name: 'Scan root 1' }).fill('~/Documents/code');
    await page.getByRole('button', { name: 'Save Settings' }).click();
    const saved = page.getByText('Settings saved');
    await saved.waitFor();
    const boxes = await page.evaluate(() => {
      const save = [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Save Settings'))!.getBoundingClientRect();
      const note = [...document.querySelectorAll('p')].find((p) => p.textContent?.includes('Settings saved'))!.getBoundingClientRect();
      return { save: [save.top, save.bottom, save.right], note: [note.top, note.bottom, note.left], vh: window.innerHeight };
    });
    expect(boxes.note[1]).toBeLessThanOrEqual(boxes.vh);
    expect(boxes.note[0]).toBeGreaterThanOrEqual(0);
    expect(Math.abs((boxes.note[0]! + boxes.note[1]!) / 2 - (boxes.save[0]! + boxes.save[1]!) / 2)).toBeLessThan(16);
    expect(boxes.note[2]).toBeGreaterThanOrEqual(boxes.save[2]!);
    // Scrolled to the bottom of the page, the Save button and its note stay in view.
    await page.mouse.wheel(0, 5000);
    await settle(page);
    const after = await saved.boundingBox();
    expect(after!.y + after!.height).toBeLessThanOrEqual(900);
    expect(after!.y).toBeGreaterThanOrEqual(0);
    await close(page);
  });

  it('puts "Add Root" right under the scan roots, before the tray list', async () => {
    const page = await open({ path: '/settings' });
    const add = page.getByRole('button', { name: 'Add Root' });
    await add.waitFor();
    const placed = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('.scan-root-row')];
      const last = rows[rows.length - 1]!.getBoundingClientRect();
      const add = [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Add Root'))!.getBoundingClientRect();
      const tray = document.querySelector('.tray-project-list, [aria-label="Tray projects"], .tray-display')?.getBoundingClientRect();
      return { gap: add.top - last.bottom, beforeTray: tray ? add.bottom <= tray.top : true };
    });
    expect(placed.gap).toBeGreaterThanOrEqual(0);
    expect(placed.gap).toBeLessThan(24);
    expect(placed.beforeTray).toBe(true);
    await close(page);
  });

  it('says why the two options are off, styles the destructive actions so and resets their confirmation', async () => {
    const page = await open({
      path: '/settings',
      answers: {
        clear_session_index: { ok: null },
        rebuild_cache: { steps: [{ message: { event: 'started', data: { root_count: 1 } } }, { ok: { discoveredCount: 11, parsedCount: 10, errorCount: 1 } }] },
      },
    });
    for (const name of ['Index tool usage', 'Index message content']) {
      const box = page.getByRole('checkbox', { name });
      expect(await box.isDisabled()).toBe(true);
      const reason = await box.evaluate((el) => document.getElementById(el.getAttribute('aria-describedby') ?? '')?.textContent ?? '');
      expect(reason).toMatch(/^Off in this version: /);
    }
    for (const [confirm, action] of [
      ['Confirm rebuild cache', 'Rebuild Cache'],
      ['Confirm clear session index', 'Clear Session Index'],
    ] as const) {
      const button = page.getByRole('button', { name: action });
      const bg = await button.evaluate((el) => getComputedStyle(el).backgroundColor);
      const outlineBg = await page.getByRole('button', { name: 'Add Root' }).evaluate((el) => getComputedStyle(el).backgroundColor);
      expect(bg).not.toBe(outlineBg);
      const [r, g, b] = bg.match(/\d+(\.\d+)?/g)!.map(Number);
      expect(r, `${action} is red`).toBeGreaterThan(g! + 60);
      expect(r).toBeGreaterThan(b! + 60);
      await page.getByRole('checkbox', { name: confirm }).click();
      await until(() => button.isEnabled()).toBe(true);
      await button.click();
      await until(() => page.getByRole('checkbox', { name: confirm }).getAttribute('data-state')).toBe('unchecked');
      expect(await button.isDisabled()).toBe(true);
    }
    await close(page);
  });

  it('shows the same last scan as the portfolio', async () => {
    const page = await open({});
    await until(() => page.locator('#scan-status-title').innerText()).toBe('Scan complete');
    await nav(page, 'Settings');
    await page.getByRole('button', { name: 'Rebuild Cache' }).waitFor();
    const text = await page.locator('main').innerText();
    expect(text).not.toContain('Ready to scan');
    expect(text).toContain('Scan complete');
    await close(page);
  });
});

describe('10. hidden projects on the portfolio', () => {
  it('offers "Unhide" beside each entry and saves the settings without it', async () => {
    const page = await open({ answers: { save_settings: { ok: settings({ ...REVIEW_SETTINGS, hiddenProjectIds: ['scratch-12121212'] }) } } });
    const side = page.locator('.portfolio-side-panel');
    await side.waitFor();
    const toggle = side.getByRole('button', { name: /Hidden projects/ });
    if ((await toggle.getAttribute('aria-expanded')) === 'false') await toggle.click();
    const unhide = side.getByRole('button', { name: 'Unhide old experiments' });
    await unhide.waitFor();
    expect(await side.getByRole('button', { name: 'Unhide scratch' }).count()).toBe(1);
    await unhide.click();
    const saves = await eventually(
      () => fixture.callsOf(page, 'save_settings'),
      (calls) => expect(calls.length).toBe(1),
    );
    const input = (saves[0]!.args as { input: { hiddenProjectIds: string[] } }).input;
    expect(input.hiddenProjectIds).toEqual(['scratch-12121212']);
    await close(page);
  });
});

describe('11. keyboard', () => {
  const PAGES = ['/', `/project/${GLYPH.id}`, '/sessions', '/settings'];

  for (const colorScheme of ['light', 'dark'] as const) {
    it(`shows a clear ring on every Tab stop of every page in the ${colorScheme} scheme`, async () => {
      const failures: string[] = [];
      for (const path of PAGES) {
        const page = await open({ path, colorScheme, width: 1280 });
        await page.waitForTimeout(600);
        await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        const seen = new Set<string>();
        for (let i = 0; i < 80; i++) {
          await page.keyboard.press('Tab');
          const ring = await focusRing(page);
          if (ring == null) continue;
          const key = await page.evaluate(() => {
            const el = document.activeElement!;
            const r = el.getBoundingClientRect();
            return `${el.tagName}:${el.textContent?.slice(0, 30)}:${Math.round(r.left)}:${Math.round(r.top + window.scrollY)}`;
          });
          if (seen.has(key)) break; // round the page once
          seen.add(key);
          const where = `${path} ${ring.what}`;
          if (ring.style !== 'solid' || ring.width < 2) failures.push(`${where}: ${ring.style} ${ring.width}px`);
          if (ring.contrast < 3) failures.push(`${where}: contrast ${ring.contrast.toFixed(2)}`);
          if (ring.clippedBy != null) failures.push(`${where}: cut by ${ring.clippedBy}`);
        }
        expect(seen.size, `${path} has Tab stops`).toBeGreaterThan(3);
        await close(page);
      }
      expect(failures).toEqual([]);
    });
  }

  it('keeps a card\'s copy button in place, shown on focus and on hover without changing the card\'s height', async () => {
    const page = await open({ width: 1280 });
    const card = page.locator('article.project-card').first();
    await card.waitFor();
    const copy = card.getByRole('button', { name: 'Copy next command' });
    const height = async () => (await card.boundingBox())!.height;
    const opacity = () =>
      copy.evaluate(async (el) => {
        await Promise.all(el.getAnimations().map((animation) => animation.finished.catch(() => undefined)));
        return Number(getComputedStyle(el).opacity);
      });
    const atRest = await height();
    // One line with "Hide Project", so the hidden button holds no empty line of its own at rest.
    const tops = await card.locator('.project-card-actions button').evaluateAll((buttons) => buttons.map((b) => Math.round(b.getBoundingClientRect().top)));
    expect(new Set(tops).size).toBe(1);
    await page.mouse.move(5, 5);
    await settle(page);
    await card.hover();
    await settle(page);
    expect(await opacity()).toBeGreaterThan(0.9);
    expect(await height()).toBe(atRest);
    await page.mouse.move(5, 5);
    await copy.focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await settle(page);
    expect(await opacity()).toBeGreaterThan(0.9);
    expect(await height()).toBe(atRest);
    const ring = await focusRing(page);
    expect(ring?.width).toBeGreaterThanOrEqual(2);
    await close(page);
  });
});

describe('12. session filters', () => {
  it('reserve the chip row, keep "Clear all" quiet, start "Custom" from the range shown and name the unit in the duration fields', async () => {
    const page = await open({ path: '/sessions', width: 1280 });
    const table = page.locator('.sessions-table');
    await table.waitFor();
    // Measured once the charts above the table are drawn, which sets their height.
    await page.waitForFunction(() => document.querySelector('.chart-skeleton') == null);
    await settle(page);
    const tableTop = async () => (await table.boundingBox())!.y;
    const before = await tableTop();
    await page.getByRole('combobox', { name: 'Source' }).click();
    await page.getByRole('option', { name: 'Claude' }).click();
    const chips = page.locator('[aria-label="Active filters"]');
    await until(() => chips.innerText()).toContain('Claude');
    await settle(page);
    await until(() => tableTop()).toBe(before);

    const clear = page.getByRole('button', { name: 'Clear all' });
    const look = await clear.evaluate((el) => {
      const s = getComputedStyle(el);
      return { bg: s.backgroundColor, color: s.color };
    });
    const [r, g, b] = look.bg.match(/\d+(\.\d+)?/g)!.map(Number);
    expect(r! - Math.min(g!, b!), `"Clear all" background ${look.bg}`).toBeLessThan(40);
    await clear.click();
    await until(() => chips.innerText()).not.toContain('Claude');
    await settle(page);
    await until(() => tableTop()).toBe(before);

    // "Custom" from the last 30 days: its date fields hold those dates.
    const range = page.getByRole('combobox', { name: 'Date range' });
    await range.click();
    await page.getByRole('option', { name: 'Last 30 days' }).click();
    await range.click();
    await page.getByRole('option', { name: 'Custom' }).click();
    const from = page.getByLabel('From', { exact: true });
    const to = page.getByLabel('To', { exact: true });
    await until(() => from.inputValue()).not.toBe('');
    const pad = (n: number) => String(n).padStart(2, '0');
    const day = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
    const today = new Date();
    const first = new Date(today);
    first.setDate(first.getDate() - 29);
    expect(await from.inputValue()).toBe(day(first));
    expect(await to.inputValue()).toBe(day(today));

    // The unit is joined to the duration field's right edge, outside the box where the spin
    // buttons are drawn.
    for (const name of ['Minimum duration', 'Maximum duration']) {
      const field = page.getByRole('spinbutton', { name });
      const unit = await field.evaluate((el) => {
        const id = el.getAttribute('aria-describedby')?.split(' ').find((part) => part.endsWith('-unit'));
        const span = id ? document.getElementById(id) : null;
        if (span == null) return null;
        const f = el.getBoundingClientRect();
        const u = span.getBoundingClientRect();
        return { text: span.textContent, joined: Math.abs(u.left - f.right) < 1 && Math.abs(u.top - f.top) < 1 && Math.abs(u.bottom - f.bottom) < 1 };
      });
      expect(unit).toEqual({ text: 'min', joined: true });
    }
    await close(page);
  });
});

describe('13. empty home', () => {
  it('renders the code as code, names the scan roots and links to the settings to add one', async () => {
    const page = await open({
      answers: {
        get_portfolio: { ok: portfolio({ ...REVIEW_PORTFOLIO, projects: [], hiddenProjects: [], stats: { projectsTracked: 0, activeMilestones: 0, sessionsToday: 0, tokensToday: 0 } }) },
        scan_projects: { ok: { discoveredCount: 0, parsedCount: 0, errorCount: 0 } },
      },
    });
    const empty = page.locator('.empty-state');
    await empty.waitFor();
    const text = await empty.innerText();
    expect(text).not.toContain('`');
    expect(await empty.locator('code', { hasText: '.planning/' }).count()).toBe(1);
    const roots = await empty.getByRole('list', { name: 'Scanned folders' }).innerText();
    expect(roots).toContain('~/Documents');
    expect(roots).toContain('~/work/clients');
    await empty.getByRole('link', { name: 'Add a scan root' }).click();
    await page.getByRole('button', { name: 'Add Root' }).waitFor();
    expect(new URL(page.url()).pathname).toBe('/settings');
    await close(page);
  });
});

describe('14. STATE.md excerpt', () => {
  it('is rendered as markdown', async () => {
    const page = await open({ path: `/project/${GLYPH.id}` });
    const excerpt = page.locator('.state-excerpt-body');
    await excerpt.waitFor();
    expect(await excerpt.locator('strong', { hasText: 'Phase:' }).count()).toBe(1);
    expect(await excerpt.locator('code', { hasText: '07-01-PLAN.md' }).count()).toBe(1);
    expect(await excerpt.locator('table td', { hasText: '2.1 plans/day' }).count()).toBe(1);
    const text = await excerpt.innerText();
    expect(text).not.toContain('**');
    expect(text).not.toContain('`');
    expect(text).not.toContain('|---');
    await close(page);
  });

  it('shows markup written in STATE.md as text, never running it', async () => {
    const page = await open({
      path: `/project/${GLYPH.id}`,
      answers: {
        get_project_phase_panel: { ok: phasePanel({ statePath: `${GLYPH.planningPath}/STATE.md`, stateExcerpt: 'x', stateExcerptHtml: HOSTILE_STATE_HTML }) },
      },
    });
    const excerpt = page.locator('.state-excerpt-body');
    await excerpt.waitFor();
    const text = await excerpt.innerText();
    expect(text).toContain('<script>window.__excerptScript = 1</script>');
    expect(text).toContain('<img src=x onerror="window.__excerptImg = 1">');
    expect(await excerpt.locator('script, img, a, iframe').count()).toBe(0);
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => [(window as { __excerptScript?: number }).__excerptScript, (window as { __excerptImg?: number }).__excerptImg])).toEqual([
      undefined,
      undefined,
    ]);
    await close(page);
  });
});
