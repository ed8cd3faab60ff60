// A home with thousands of projects: the pages draw only what is near the viewport, and long
// lists can be narrowed.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { portfolio, projectCard, settings } from '@/testing/data';
import { fixture, launch, openApp, screenshot, type E2eSession } from './support/browser';
import { eventually, until } from './support/expect';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const COUNT = 3000;
const name = (i: number) => `project-${String(i).padStart(4, '0')}`;
const manyProjects = () =>
  portfolio({
    projects: Array.from({ length: COUNT }, (_, i) =>
      projectCard({ id: `${name(i)}-0a0b0c0d`, name: name(i), currentMilestoneName: i % 7 === 0 ? null : `v${i % 4}.0 Milestone` }),
    ),
  });

describe('a portfolio of 3,000 projects', () => {
  it('draws the cards near the viewport only, and every card as the page scrolls to it', async () => {
    const { page } = await openApp(session, { answers: { get_portfolio: { ok: manyProjects() } }, height: 900 });
    await page.getByRole('link', { name: name(0) }).waitFor();
    const drawn = () => page.locator('article.project-card').count();
    await until(drawn).toBeLessThan(100);
    await until(() => page.locator('.app-header p').innerText()).toBe(`${COUNT} visible projects`);

    // The page is as tall as all the cards: the end of the page holds the last one.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.getByRole('link', { name: name(COUNT - 1) }).waitFor();
    await until(drawn).toBeLessThan(100);
    const last = page.locator('article.project-card').last();
    await eventually(
      () => last.evaluate((el) => el.getBoundingClientRect().bottom <= window.innerHeight),
      (inView) => expect(inView).toBe(true),
    );

    // Halfway down, the cards of that stretch and no others.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await eventually(
      () => page.locator('article.project-card h2').allInnerTexts(),
      (names) => {
        expect(names.length).toBeLessThan(100);
        const middle = names.map((n) => Number(n.slice(-4)));
        expect(Math.min(...middle)).toBeGreaterThan(1000);
        expect(Math.max(...middle)).toBeLessThan(2000);
      },
    );
    await screenshot(page, 'large-portfolio-middle', { fullPage: false });
    await page.context().close();
  });

  it('narrows the tray list of the settings page with a filter and saves what was ticked there', async () => {
    const { page } = await openApp(session, {
      path: '/settings',
      answers: { get_portfolio: { ok: manyProjects() }, get_settings: { ok: settings() } },
    });
    const list = page.getByRole('group', { name: 'Projects shown in tray' });
    await list.getByRole('checkbox').first().waitFor();
    await until(() => list.getByRole('checkbox').count()).toBeLessThan(100);

    const filter = page.getByRole('searchbox', { name: 'Filter projects shown in tray' });
    await filter.scrollIntoViewIfNeeded();
    await screenshot(page, 'large-settings-tray', { fullPage: false });
    await filter.fill('project-2999');
    await until(() => list.getByRole('checkbox').count()).toBe(1);
    await list.getByRole('checkbox', { name: name(2999) }).click();
    await filter.fill('no such project');
    await until(() => list.innerText()).toContain('No project matches "no such project"');
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await eventually(
      () => fixture.callsOf(page, 'save_settings'),
      (calls) => expect((calls.at(-1)?.args as { input: { trayHiddenProjectIds: string[] } }).input.trayHiddenProjectIds).toEqual([`${name(2999)}-0a0b0c0d`]),
    );
    await page.context().close();
  });
});
