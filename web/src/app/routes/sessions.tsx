import { GlobalSessionsPage } from '@/features/sessions/components/sessions-page';

export function SessionsRoute() {
  return <GlobalSessionsPage />;
}
