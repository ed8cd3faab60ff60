import { Monitor, Moon, Sun, type LucideIcon } from 'lucide-react';
import { Button } from '@/components/ui/button';
import type { ThemeMode } from '@/lib/theme';
import { cn } from '@/lib/utils';
import { useTheme } from '../theme-controller';

const MODES: { mode: ThemeMode; label: string; Icon: LucideIcon }[] = [
  { mode: 'system', label: 'System', Icon: Monitor },
  { mode: 'light', label: 'Light', Icon: Sun },
  { mode: 'dark', label: 'Dark', Icon: Moon },
];

export function ThemeToggle() {
  const { mode: current, setMode } = useTheme();
  return (
    <div className="theme-toggle" role="group" aria-label="Theme mode">
      {MODES.map(({ mode, label, Icon }) => (
        <Button
          key={mode}
          variant="ghost"
          size="sm"
          title={label}
          aria-pressed={mode === current}
          className={cn(mode === current && 'theme-toggle-active')}
          onClick={() => setMode(mode)}
        >
          <Icon size={15} strokeWidth={2} aria-hidden="true" />
          {label}
        </Button>
      ))}
    </div>
  );
}
