import { lazyPage } from './lazy-page';

export const sessionsPage = lazyPage(
  () => import('@/features/sessions/components/sessions-page'),
  (module) => module.GlobalSessionsPage,
);

export function SessionsRoute() {
  return <sessionsPage.Page />;
}
