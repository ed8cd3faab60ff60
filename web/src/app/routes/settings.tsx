import { lazyPage } from './lazy-page';

export const settingsPage = lazyPage(
  () => import('@/features/settings/components/settings-page'),
  (module) => module.SettingsPage,
);

export function SettingsRoute() {
  return <settingsPage.Page />;
}
