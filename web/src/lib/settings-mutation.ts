import { mutationOptions, type QueryClient } from '@tanstack/react-query';
import { saveSettings } from './api-client';
import { invalidate } from './invalidation';
import type { AppError, AppSettings, SettingsInput } from './types';

/**
 * The one way pages save settings. The mutation counts as finished only once the refetches
 * it starts have settled, so a page's saving state covers them too.
 */
export const settingsSaveMutation = (client: QueryClient) =>
  mutationOptions<AppSettings, AppError | Error, SettingsInput>({
    mutationFn: saveSettings,
    onSuccess: () => invalidate.afterSettingsSaved(client),
  });
