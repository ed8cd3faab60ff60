import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import {
  applyColorScheme,
  DARK_SCHEME_QUERY,
  readStoredThemeMode,
  resolveColorScheme,
  systemColorScheme,
  writeStoredThemeMode,
  type ColorScheme,
  type ThemeMode,
} from '@/lib/theme';

type ThemeContextValue = { mode: ThemeMode; scheme: ColorScheme; setMode: (mode: ThemeMode) => void };

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeController({ children }: { children: ReactNode }) {
  const [mode, setModeState] = useState<ThemeMode>(readStoredThemeMode);
  const [system, setSystem] = useState<ColorScheme>(systemColorScheme);

  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(DARK_SCHEME_QUERY);
    const update = (event?: { matches?: boolean }) =>
      setSystem((typeof event?.matches === 'boolean' ? event.matches : query.matches) ? 'dark' : 'light');
    update();
    query.addEventListener?.('change', update);
    return () => query.removeEventListener?.('change', update);
  }, []);

  const scheme = resolveColorScheme(mode, system);
  useLayoutEffect(() => applyColorScheme(scheme), [scheme]);

  const setMode = useCallback((next: ThemeMode) => {
    writeStoredThemeMode(next);
    setModeState(next);
  }, []);

  const value = useMemo(() => ({ mode, scheme, setMode }), [mode, scheme, setMode]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (value == null) throw new Error('useTheme needs a ThemeController above it');
  return value;
}
