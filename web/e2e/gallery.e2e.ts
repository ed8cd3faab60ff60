// Screenshots of every page at 800 and 1280 px in both colour schemes, with the data of a real
// machine, for a person to look at; written to $KELPA_SCREENSHOT_DIR. The checks that keep the
// faults away are in review.e2e.ts; these only wait for each page to be drawn.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { launch, openApp, screenshot, type E2eSession } from './support/browser';
import { phasePanel, portfolio, projectDetail, watcherStatus } from '@/testing/data';
import { GLYPH, REVIEW_PORTFOLIO, REVIEW_PROJECTS, REVIEW_WATCHER, reviewAnswers, type Answers } from './support/review-data';

const BROKEN = REVIEW_PROJECTS[4]!;

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

type Shot = {
  name: string;
  path: string;
  answers?: Answers;
  ready: (page: Page) => Promise<void>;
  then?: (page: Page) => Promise<void>;
};

const SHOTS: Shot[] = [
  { name: 'portfolio', path: '/', ready: (page) => page.locator('article.project-card').first().waitFor() },
  {
    name: 'project-overview',
    path: `/project/${GLYPH.id}`,
    ready: (page) => page.locator('.state-excerpt').waitFor(),
  },
  {
    name: 'project-sessions',
    path: `/project/${GLYPH.id}`,
    ready: (page) => page.locator('.state-excerpt').waitFor(),
    then: async (page) => {
      await page.getByRole('tab', { name: 'Sessions' }).click();
      await page.locator('.sessions-table').waitFor();
    },
  },
  {
    name: 'project-charts',
    path: `/project/${GLYPH.id}`,
    ready: (page) => page.locator('.state-excerpt').waitFor(),
    then: async (page) => {
      await page.getByRole('tab', { name: 'Charts' }).click();
      await page.locator('.charts-grid').waitFor();
    },
  },
  { name: 'sessions', path: '/sessions?dmin=5', ready: (page) => page.locator('.sessions-table').waitFor() },
  { name: 'settings', path: '/settings', ready: (page) => page.getByText('Live updates active').waitFor() },
  {
    // A root not on disk, a save just made (scrolled down, the bar stays in view), the theme switch focused.
    name: 'settings-missing-root-saved',
    path: '/settings',
    answers: { get_watcher_status: { ok: watcherStatus({ ...REVIEW_WATCHER, missingScanRoots: [{ root: '~/work/clients', path: '/home/dev/work/clients' }] }) } },
    ready: (page) => page.getByText('This folder does not exist; it will be watched once it does.').first().waitFor(),
    then: async (page) => {
      await page.getByRole('button', { name: 'Save Settings' }).click();
      await page.getByText('Settings saved').waitFor();
      await page.mouse.wheel(0, 700);
      await page.getByRole('button', { name: 'System' }).focus();
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      await page.waitForTimeout(300);
    },
  },
  {
    name: 'portfolio-empty',
    path: '/',
    answers: {
      get_portfolio: { ok: portfolio({ ...REVIEW_PORTFOLIO, projects: [], hiddenProjects: [] }) },
      scan_projects: { ok: { discoveredCount: 0, parsedCount: 0, errorCount: 0 } },
    },
    ready: (page) => page.getByText('No projects found').waitFor(),
  },
  {
    name: 'project-parse-issues',
    path: `/project/${BROKEN.id}`,
    answers: {
      get_project: {
        ok: projectDetail({
          id: BROKEN.id,
          name: BROKEN.name,
          rootPath: BROKEN.rootPath,
          planningPath: BROKEN.planningPath,
          parseError: 'frontmatter could not be parsed: missing closing "---"',
          parseIssues: [
            { filePath: `${BROKEN.planningPath}/ROADMAP.md`, kind: 'frontmatter', message: 'frontmatter could not be parsed: missing closing "---"' },
            { filePath: `${BROKEN.planningPath}/config.json`, kind: 'json', message: 'JSON could not be parsed: expected a value at line 1 column 1' },
          ],
        }),
      },
      get_project_milestones: { ok: [] },
      get_project_phase_panel: { ok: phasePanel({ statePath: `${BROKEN.planningPath}/STATE.md`, stateFileExists: false, planFileExists: false }) },
      'plugin:opener|open_url': { err: { kind: 'io', message: 'editor not found: no program on this computer opens vscode:// links' } },
    },
    ready: (page) => page.locator('.parse-issues').waitFor(),
    then: async (page) => {
      await page.getByRole('button', { name: 'Open in VS Code' }).click();
      await page.getByText("VS Code's command was not found", { exact: false }).waitFor();
    },
  },
];

describe('gallery', () => {
  for (const shot of SHOTS) {
    it(`draws ${shot.name} at 800 and 1280 px in both schemes`, async () => {
      for (const width of [1280, 800]) {
        for (const colorScheme of ['light', 'dark'] as const) {
          const { page } = await openApp(session, { path: shot.path, answers: reviewAnswers(shot.answers), width, height: 900, colorScheme });
          await shot.ready(page);
          await shot.then?.(page);
          // The pointer off the page, so no hover look shows; charts drawn, not their skeletons.
          await page.mouse.move(1, 1);
          await page.waitForFunction(() => document.querySelector('.chart-skeleton') == null);
          await page.waitForTimeout(600);
          await page.evaluate(() => document.fonts.ready);
          await screenshot(page, `gallery-${shot.name}-${width}-${colorScheme}`);
          await page.context().close();
        }
      }
    });
  }
});
