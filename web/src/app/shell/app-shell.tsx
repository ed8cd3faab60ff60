import { Suspense } from 'react';
import { Route, Routes } from 'react-router';
import { paths } from '@/config/paths';
import { PortfolioRoute } from '../routes/portfolio';
import { ProjectRoute } from '../routes/project';
import { SessionsRoute } from '../routes/sessions';
import { SettingsRoute } from '../routes/settings';
import { NavBar } from './nav-bar';
import { ScrollRestoration } from './scroll-restoration';

export function AppShell() {
  return (
    <main className="app-shell">
      <ScrollRestoration />
      <div className="app-layout">
        <NavBar />
        {/* A page whose chunk is still coming leaves the content area empty meanwhile. */}
        <Suspense fallback={null}>
          <Routes>
            <Route path={paths.portfolio.path} element={<PortfolioRoute />} />
            <Route path={paths.project.path} element={<ProjectRoute />} />
            <Route path={paths.sessions.path} element={<SessionsRoute />} />
            <Route path={paths.settings.path} element={<SettingsRoute />} />
            {/* Any other path: the navigation bar above an empty content area. */}
            <Route path="*" element={null} />
          </Routes>
        </Suspense>
      </div>
    </main>
  );
}
