// Rules of the settings form: cleaning the typed roots, holding the bar count in range, and
// turning a failed save into the text the page shows.

import type { AppSettings, TrayBarSort } from '@/lib/types';

export const DEFAULT_SCAN_ROOT = '~/Documents';

export const DEFAULT_SETTINGS: AppSettings = {
  scanRoots: [DEFAULT_SCAN_ROOT],
  hiddenProjectIds: [],
  trayHiddenProjectIds: [],
  autostartEnabled: false,
  trayBarMaxProjects: 8,
  trayBarSort: 'recent_activity',
  globalSessionsDefaultRange: '7d',
};

export const TRAY_SORT_OPTIONS: { label: string; value: TrayBarSort }[] = [
  { label: 'Recent activity', value: 'recent_activity' },
  { label: 'Progress', value: 'progress' },
  { label: 'Name', value: 'name' },
];

export const TRAY_BAR_MIN = 1;
export const TRAY_BAR_MAX = 16;

/** Trimmed, non-empty roots; the default root when nothing is left. */
export function cleanScanRoots(roots: readonly string[]): string[] {
  const cleaned = roots.map((root) => root.trim()).filter((root) => root !== '');
  return cleaned.length > 0 ? cleaned : [DEFAULT_SCAN_ROOT];
}

export function clampTrayBarCount(count: number): number {
  if (!Number.isFinite(count)) return DEFAULT_SETTINGS.trayBarMaxProjects;
  return Math.min(TRAY_BAR_MAX, Math.max(TRAY_BAR_MIN, Math.trunc(count)));
}

/** The number a bar-count field's text stands for; text that is no number counts as 0. */
export function barCountFromText(text: string): number {
  const value = Number(text);
  return Number.isNaN(value) ? 0 : value;
}

function asRecord(value: unknown): Record<string, unknown> | null {
  return value != null && typeof value === 'object' ? (value as Record<string, unknown>) : null;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The rejected root of an invalid-scan-root failure, else null. */
export function readInvalidScanRootError(failure: unknown): string | null {
  const record = asRecord(failure);
  if (record?.kind !== 'invalidScanRoot') return null;
  return nonEmptyText(record.path);
}

export const INVALID_ROOT_TEXT =
  'This scan root is too broad. Choose a specific folder inside your home directory, such as ~/Documents or a project workspace.';

export type ScanRootRefusal = { path: string; reason: string };

/** The rejected root of an invalid-scan-root failure with the native side's reason for it. */
export function readScanRootRefusal(failure: unknown): ScanRootRefusal | null {
  const path = readInvalidScanRootError(failure);
  if (path == null) return null;
  const record = asRecord(failure);
  // The reason is written for the user, and a root that does not exist is refused for that,
  // not for being too broad; the sentence below stands in when a failure carries none.
  return { path, reason: nonEmptyText(record?.reason) ?? nonEmptyText(record?.message) ?? INVALID_ROOT_TEXT };
}

/** Strips a trailing separator, which names the same folder. */
const withoutTrailingSlash = (text: string) => (text.length > 1 ? text.replace(/\/+$/, '') || '/' : text);

/**
 * The row a refused root came from: the page knows the typed roots, the native side names the
 * root after "~" expansion, so a "~/x" row matches a path ending in "/x", and a lone "~" the
 * home folder when no row names the path itself. -1 when no row can be told.
 */
export function refusedRootRow(roots: readonly string[], path: string): number {
  const rows = roots.map((root) => withoutTrailingSlash(root.trim()));
  const target = withoutTrailingSlash(path);
  const exact = rows.findIndex((row) => row === target);
  if (exact >= 0) return exact;
  // The longest matching row: "~/a/x" rather than "~/x" for ".../a/x".
  let expanded = -1;
  rows.forEach((row, i) => {
    if (row.startsWith('~/') && target.endsWith(row.slice(1)) && (expanded < 0 || row.length > rows[expanded]!.length)) expanded = i;
  });
  if (expanded >= 0) return expanded;
  return rows.findIndex((row) => row === '~');
}

// Our desktop host puts its bridge under `window.__KELPA__`; the command client's refusal outside
// the window talks about "invoke".
const HOST_NAME = 'KELPA Dashboard';
const HOST_GLOBAL_MARK = '__kelpa';

export function settingsSaveErrorText(failure: unknown): string {
  const message = nonEmptyText(asRecord(failure)?.message);
  if (message == null) return `Settings could not be saved. Open the ${HOST_NAME} app window and try again.`;
  const lower = message.toLowerCase();
  if (lower.includes('invoke') || lower.includes(HOST_GLOBAL_MARK)) {
    return `Settings can only be saved from the ${HOST_NAME} desktop app. The browser preview can edit the form, but it cannot persist settings.`;
  }
  if (lower.includes('autostart')) {
    return 'Launch on login could not be updated. The setting was not changed; try again from the desktop app.';
  }
  return message;
}

/** The failure's own words for the clear-index alert. */
export function clearIndexErrorText(failure: unknown): string {
  const message = nonEmptyText(asRecord(failure)?.message) ?? nonEmptyText(failure);
  return message ?? 'Clear session index failed';
}

export type SettingsFormValues = {
  roots: string[];
  barCount: number;
  sort: TrayBarSort;
  trayHiddenIds: string[];
  launchAtLogin: boolean;
};

/** The whole record a form save sends: the latest stored settings with the form's five keys. */
export function settingsInputFromForm(latest: AppSettings, form: SettingsFormValues): AppSettings {
  return {
    ...latest,
    scanRoots: cleanScanRoots(form.roots),
    trayBarMaxProjects: clampTrayBarCount(form.barCount),
    trayBarSort: form.sort,
    trayHiddenProjectIds: [...form.trayHiddenIds],
    autostartEnabled: form.launchAtLogin,
  };
}

/** "Add Root": the cleaned list and one empty row for the new root. */
export function addRootRow(roots: readonly string[]): string[] {
  return [...cleanScanRoots(roots), ''];
}

/** "Remove Root": the last row is never removed, it falls back to the default root. */
export function removeRootRow(roots: readonly string[], index: number): string[] {
  if (roots.length <= 1) return [DEFAULT_SCAN_ROOT];
  return roots.filter((_, i) => i !== index);
}

export function setTrayShown(hiddenIds: readonly string[], projectId: string, shown: boolean): string[] {
  if (shown) return hiddenIds.filter((id) => id !== projectId);
  return hiddenIds.includes(projectId) ? [...hiddenIds] : [...hiddenIds, projectId];
}
