// A refused scan root is said beside the field it was typed in, in the native side's words, and
// goes when that root is removed or changed; whatever a save says, "Save Settings" stays put.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { portfolio, projectCard, settings } from '@/testing/data';
import type { FixtureAnswer } from '@/testing/fixture-bridge';
import { launch, openApp, screenshot, type E2eSession } from './support/browser';
import { until } from './support/expect';

let session: E2eSession;
beforeAll(async () => {
  session = await launch();
});
afterAll(() => session?.close());

const MISSING_REASON = 'This scan root does not exist. Check the path, or create the folder first.';
const TOO_BROAD_REASON =
  'This scan root is too broad. Choose a specific folder inside your home directory, such as ~/Documents or a project workspace.';
const refused = (path: string, reason: string): FixtureAnswer => ({ err: { kind: 'invalidScanRoot', message: reason, path, reason } });

const stored = settings({ scanRoots: ['~/Documents', '/srv/shared/clients', '~/work'] });

function openSettings(answers: Record<string, FixtureAnswer | FixtureAnswer[]>, width = 1280, colorScheme: 'light' | 'dark' = 'light') {
  return openApp(session, {
    path: '/settings',
    width,
    height: 900,
    colorScheme,
    answers: {
      get_settings: { ok: stored },
      get_portfolio: { ok: portfolio({ projects: [projectCard({ id: 'atlas-0a1b2c3d', name: 'atlas-dashboard' })] }) },
      ...answers,
    },
  });
}

/** Waits until every answer that adds to the form has been drawn, so nothing moves later. */
async function formDrawn(page: Page) {
  await until(() => page.locator('#scan-root-2').inputValue()).toBe('~/work');
  await page.getByRole('checkbox', { name: 'atlas-dashboard' }).waitFor();
  await until(() => saveButton(page).isEnabled()).toBe(true);
}

const saveButton = (page: Page) => page.getByRole('button', { name: 'Save Settings' });
const saveBox = (page: Page) =>
  saveButton(page).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map(Math.round);
  });
const rowOf = (page: Page, index: number) => page.locator('.scan-root-row').filter({ has: page.locator(`#scan-root-${index}`) });

describe('a refused scan root', () => {
  it.each([
    [800, 'light'],
    [800, 'dark'],
    [1280, 'light'],
    [1280, 'dark'],
  ] as const)('is said beside its field and goes with it, Save held still, at %i px (%s)', async (width, scheme) => {
    const { page, problems } = await openSettings(
      { save_settings: [refused('/srv/shared/clients', MISSING_REASON), refused('/srv/shared/client', MISSING_REASON), refused('/srv/other', MISSING_REASON)] },
      width,
      scheme,
    );
    await formDrawn(page);
    const before = await saveBox(page);

    await saveButton(page).click();
    const alert = rowOf(page, 1).getByRole('alert');
    await alert.waitFor();
    expect(await alert.locator('p').allInnerTexts()).toEqual([MISSING_REASON, 'Rejected path: /srv/shared/clients']);
    // Nothing about the root in the bar under the form, and no other row marked.
    await until(() => page.locator('.settings-save-bar [role="alert"]').count()).toBe(0);
    await until(() => page.getByRole('alert').count()).toBe(1);
    await until(() => page.locator('#scan-root-1').getAttribute('aria-invalid')).toBe('true');
    expect(await page.locator('#scan-root-0').getAttribute('aria-invalid')).toBeNull();
    expect(await saveBox(page)).toEqual(before);
    await screenshot(page, `settings-refused-root-${width}-${scheme}`);

    // Changing the root takes its message away; so does removing it after a second refusal.
    await page.locator('#scan-root-1').fill('/srv/shared/client');
    await until(() => page.getByRole('alert').count()).toBe(0);
    await saveButton(page).click();
    await rowOf(page, 1).getByRole('alert').waitFor();
    await rowOf(page, 1).getByRole('button', { name: 'Remove Root' }).click();
    await until(() => page.getByRole('alert').count()).toBe(0);
    // Editing another row leaves it in place.
    await page.locator('#scan-root-1').fill('/srv/other');
    await saveButton(page).click();
    await rowOf(page, 1).getByRole('alert').waitFor();
    await page.locator('#scan-root-0').fill('~/Documents/projects');
    await until(() => rowOf(page, 1).getByRole('alert').count()).toBe(1);
    expect(await saveBox(page)).toEqual(before);
    expect(problems).toEqual([]);
    await page.context().close();
  });

  it('finds the row of a root the native side names after "~" expansion', async () => {
    const { page } = await openSettings({ save_settings: refused('/home/dev/work', TOO_BROAD_REASON) });
    await formDrawn(page);
    await page.locator('#scan-root-2').fill('  ~/work/ ');
    await saveButton(page).click();
    await rowOf(page, 2).getByRole('alert').waitFor();
    expect(await rowOf(page, 2).getByRole('alert').locator('p').allInnerTexts()).toEqual([TOO_BROAD_REASON, 'Rejected path: /home/dev/work']);
    await page.context().close();
  });

  it.each([800, 1280])('keeps Save still under a long failure and the saved note at %i px', async (width) => {
    const long = `database is locked: ${'the cache is busy with another write; '.repeat(8)}`;
    const { page } = await openSettings({ save_settings: [{ err: { kind: 'store', message: long } }, { ok: stored }] }, width);
    await formDrawn(page);
    const before = await saveBox(page);
    await saveButton(page).click();
    const alert = page.locator('.settings-save-bar [role="alert"]');
    await alert.waitFor();
    expect(await saveBox(page)).toEqual(before);
    // The whole text is there for a screen reader and on hover.
    await until(() => alert.locator('p').getAttribute('title')).toBe(long);
    await screenshot(page, `settings-save-failure-${width}`, { fullPage: false });
    await saveButton(page).click();
    await page.getByText('Settings saved').waitFor();
    expect(await saveBox(page)).toEqual(before);
    await page.context().close();
  });
});
