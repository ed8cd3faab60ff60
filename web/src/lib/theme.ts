// Colour-theme choice: the mode the user picked and the scheme it resolves to.

export type ThemeMode = 'system' | 'light' | 'dark';
export type ColorScheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'kelpa-dashboard-theme';
export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

function storage(): Storage | undefined {
  try {
    return window.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The stored mode; anything but the exact words counts as nothing stored. */
export function readStoredThemeMode(): ThemeMode {
  try {
    const store = storage();
    if (typeof store?.getItem !== 'function') return 'system';
    const value = store.getItem(THEME_STORAGE_KEY);
    return value === 'light' || value === 'dark' || value === 'system' ? value : 'system';
  } catch {
    return 'system';
  }
}

export function writeStoredThemeMode(mode: ThemeMode): void {
  try {
    const store = storage();
    if (typeof store?.setItem === 'function') store.setItem(THEME_STORAGE_KEY, mode);
  } catch {
    // Storage that refuses writes leaves the choice unsaved; nothing to tell the user.
  }
}

export function systemColorScheme(): ColorScheme {
  if (typeof window.matchMedia !== 'function') return 'light';
  return window.matchMedia(DARK_SCHEME_QUERY).matches ? 'dark' : 'light';
}

export function resolveColorScheme(mode: ThemeMode, system: ColorScheme): ColorScheme {
  return mode === 'system' ? system : mode;
}

/** The style sheet keys its dark tokens on the class; the attribute names the scheme for everything else that reads it. */
export function applyColorScheme(scheme: ColorScheme, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-color-scheme', scheme);
  root.classList.toggle('dark', scheme === 'dark');
}
