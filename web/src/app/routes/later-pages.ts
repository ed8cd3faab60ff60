import { projectPage } from './project';
import { sessionsPage } from './sessions';
import { settingsPage } from './settings';

/** Loads the pages that the start bundle leaves out; each page retries on its own when this fails. */
export async function preloadPages(): Promise<void> {
  await Promise.all([projectPage.preload(), sessionsPage.preload(), settingsPage.preload()]);
}
