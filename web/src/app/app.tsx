import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { BrowserRouter } from 'react-router';
import { subscribeAppEvents } from '@/lib/app-events';
import { AppShell } from './shell/app-shell';
import { ThemeController } from './theme-controller';

/** The root component: owns the theme and the application-event subscription. */
export function App() {
  const client = useQueryClient();
  useEffect(() => subscribeAppEvents(client), [client]);
  return (
    <ThemeController>
      <BrowserRouter>
        <AppShell />
      </BrowserRouter>
    </ThemeController>
  );
}
