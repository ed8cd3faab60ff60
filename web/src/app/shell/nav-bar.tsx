import { BarChart3, Folder, Settings, type LucideIcon } from 'lucide-react';
import { NavLink } from 'react-router';
import { paths } from '@/config/paths';
import { ThemeToggle } from './theme-toggle';

const LINKS: { to: string; label: string; Icon: LucideIcon; end: boolean }[] = [
  // "Portfolio" is current only on "/" itself, not on a project's page below it.
  { to: paths.portfolio.href(), label: 'Portfolio', Icon: Folder, end: true },
  { to: paths.sessions.href(), label: 'Sessions', Icon: BarChart3, end: false },
  { to: paths.settings.href(), label: 'Settings', Icon: Settings, end: false },
];

export function NavBar() {
  return (
    <nav className="app-nav" aria-label="Main">
      <span className="app-brand" role="img" aria-label="KELPA Dashboard">
        <span className="app-brand-mark" aria-hidden="true" />
        KELPA
      </span>
      {LINKS.map(({ to, label, Icon, end }) => (
        <NavLink key={to} to={to} end={end} className={({ isActive }) => (isActive ? 'nav-link active' : 'nav-link')}>
          <Icon size={15} strokeWidth={2.2} aria-hidden="true" />
          {label}
        </NavLink>
      ))}
      <ThemeToggle />
    </nav>
  );
}
