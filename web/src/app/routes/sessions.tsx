import { SessionsPage } from '@/features/sessions/components/sessions-page';

export function SessionsRoute() {
  return <SessionsPage />;
}
