import { mutationOptions, type QueryClient } from '@tanstack/react-query';
import { saveSettings } from './api-client';
import { invalidate } from './invalidation';
import { queryKeys } from './query-keys';
import type { AppError, AppSettings, SettingsInput } from './types';

// Every save sends a whole record, so two saves in flight at once would undo each other's
// change: all settings saves share one scope and run one after another.
const SETTINGS_SAVE_SCOPE = { id: 'settings-save' };

/** Builds the record to save from the latest stored settings. */
export type SettingsChange = (latest: AppSettings) => SettingsInput;

/**
 * The one way pages save settings. The record is built only when the save's turn comes, from
 * the newest settings the page knows (the stored record a save before it returned included),
 * so queued saves keep each other's changes; a record built from what a page loaded earlier
 * would write a queued save's change back over.
 * Refuses to run while no settings have been loaded: defaults would overwrite the other keys.
 * The mutation counts as finished only once the refetches it starts have settled, so a page's
 * saving state covers them too.
 */
export const settingsSaveMutation = (client: QueryClient) =>
  mutationOptions<AppSettings, AppError | Error, SettingsChange>({
    scope: SETTINGS_SAVE_SCOPE,
    mutationFn: async (change) => {
      const latest = client.getQueryData<AppSettings>(queryKeys.settings());
      if (latest == null) throw new Error('The settings have not been loaded yet');
      const stored = await saveSettings(change(latest));
      client.setQueryData(queryKeys.settings(), stored);
      return stored;
    },
    onSuccess: () => invalidate.afterSettingsSaved(client),
  });
