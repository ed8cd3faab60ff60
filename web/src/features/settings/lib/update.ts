// The update panel's states and the steps behind its buttons, over the host's updater,
// version and restart services.

import { checkForUpdate as runUpdaterCheck, downloadAndInstallUpdate, restartApp } from '@/lib/api-client';
import { isDesktopWindow } from '@/lib/bridge';
import type { UpdateInfo, UpdateLastCheck } from '@/lib/types';

/** What the updater's check hands back for a newer release; passed back for installing. */
export type UpdateHandle = UpdateInfo;

export type UpdatePanelState =
  | { status: 'not_checked' }
  | { status: 'up_to_date' }
  | { status: 'checking' }
  | { status: 'available'; update: UpdateHandle; version: string }
  | { status: 'installing'; update: UpdateHandle }
  | { status: 'restart_ready'; update: UpdateHandle }
  | { status: 'error'; message?: string; source?: 'check' | 'install' }
  | { status: 'signature_error'; message?: string };

/**
 * Whether this copy updates itself. A packaged build is made with `VITE_KELPA_UPDATER=package`
 * (CMake's `KELPA_UPDATER=OFF`): its updates come from the package manager.
 */
export const selfUpdates = () => import.meta.env.VITE_KELPA_UPDATER !== 'package';

export const PACKAGE_MANAGER_TITLE = 'Updates come from your package manager';
export const PACKAGE_MANAGER_TEXT =
  'This copy of KELPA Dashboard was installed as a package; update it with the package manager that installed it.';

export type UpdateCheckResult = UpdatePanelState | { status: 'unsupported' };

export const CHECK_FAILED_TEXT =
  'Update check failed. The dashboard will keep running on this version; check your network or try again later.';
export const INSTALL_FAILED_TEXT = 'Update install failed. The dashboard will keep running on this version; try again later.';
export const VERIFICATION_FAILED_TEXT = 'Update could not be verified. The dashboard will stay on the current version.';
export const UP_TO_DATE_TEXT =
  'You are running the latest stable version. Automatic checks will keep looking in the background.';
export const NOT_CHECKED_TITLE = 'Not checked yet';
export const NOT_CHECKED_TEXT =
  'No update check has run since KELPA Dashboard started. Check for Updates asks the release feed for a newer version.';

/**
 * Where the panel opens: what the updater's last check of this run found, so that leaving the
 * page and coming back never turns a failed check, or none at all, into "up to date".
 */
export function stateFromLastCheck(last: UpdateLastCheck | null | undefined, currentVersion: string | null): UpdatePanelState {
  if (last == null) return { status: 'not_checked' };
  switch (last.outcome) {
    case 'upToDate':
      return { status: 'up_to_date' };
    case 'available': {
      const version = last.version ?? '';
      return { status: 'available', update: { version, currentVersion: currentVersion ?? '' }, version };
    }
    case 'failed':
      return isSignatureError(last.message ?? '')
        ? { status: 'signature_error', message: VERIFICATION_FAILED_TEXT }
        : { status: 'error', message: CHECK_FAILED_TEXT, source: 'check' };
  }
}

const lastCheckTime = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

/** "Last check: Dec 17, 2026, 3:42 PM · no newer version"; null before any check. */
export function lastCheckText(last: UpdateLastCheck | null | undefined): string | null {
  if (last == null) return null;
  const outcome =
    last.outcome === 'upToDate' ? 'no newer version' : last.outcome === 'available' ? `version ${last.version ?? ''} found` : 'failed';
  return `Last check: ${lastCheckTime.format(new Date(last.checkedAt))} · ${outcome}`;
}

/** The host's refusal to replace a program that its installer did not put in a folder of its own. */
export const NOT_INSTALLED_TEXT =
  'This copy of KELPA Dashboard was not installed by its installer; update it the way it was installed.';

/** What an install failure shows: the refusal above as it stands, any other as the install-failure text. */
export function installFailureText(failure: unknown): string {
  return failureText(failure) === NOT_INSTALLED_TEXT ? NOT_INSTALLED_TEXT : INSTALL_FAILED_TEXT;
}

function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (failure != null && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

export function isSignatureError(failure: unknown): boolean {
  const text = failureText(failure).toLowerCase();
  return text.includes('signature') || text.includes('verif');
}

export async function checkForUpdate(): Promise<UpdateCheckResult> {
  if (!isDesktopWindow()) return { status: 'unsupported' };
  try {
    const update = await runUpdaterCheck();
    if (update == null) return { status: 'up_to_date' };
    return { status: 'available', update, version: update.version };
  } catch (failure) {
    return isSignatureError(failure)
      ? { status: 'signature_error', message: VERIFICATION_FAILED_TEXT }
      : { status: 'error', message: CHECK_FAILED_TEXT, source: 'check' };
  }
}

/** Downloads, verifies and installs the release, then restarts; the first failure ends it. */
export async function installUpdateAndRestart(update: UpdateHandle | null | undefined): Promise<void> {
  if (update == null) return;
  // The panel shows no byte counts; the channel only has to exist for the call.
  await downloadAndInstallUpdate(() => {});
  await restartApp();
}

export type UpdateTone = 'neutral' | 'available' | 'warning' | 'danger';

export type UpdateView = { title: string; message: string; tone: UpdateTone };

export function updateView(state: UpdatePanelState, currentVersion: string | null | undefined): UpdateView {
  switch (state.status) {
    case 'not_checked':
      return { title: NOT_CHECKED_TITLE, message: NOT_CHECKED_TEXT, tone: 'neutral' };
    case 'up_to_date':
      return { title: 'KELPA Dashboard is up to date', message: UP_TO_DATE_TEXT, tone: 'neutral' };
    case 'checking':
      return { title: 'Checking for updates', message: 'Checking for updates', tone: 'neutral' };
    case 'available':
      return {
        title: 'Update available',
        message:
          currentVersion != null && currentVersion !== ''
            ? `Version ${currentVersion} -> ${state.version} is ready. Install it now or keep using this version.`
            : `Version ${state.version} is ready. Install it now or keep using this version.`,
        tone: 'available',
      };
    case 'installing':
      return { title: 'Installing update', message: 'Installing update', tone: 'neutral' };
    case 'restart_ready':
      return {
        title: 'Restart to finish update',
        message: 'Update installed. Restart when you are ready.',
        tone: 'neutral',
      };
    case 'error':
      return {
        title: state.source === 'install' ? 'Installation failed' : 'Update check failed',
        message: state.message || CHECK_FAILED_TEXT,
        tone: 'warning',
      };
    case 'signature_error':
      return { title: 'Update verification failed', message: state.message || VERIFICATION_FAILED_TEXT, tone: 'danger' };
  }
}

export const isFailureState = (state: UpdatePanelState) =>
  state.status === 'error' || state.status === 'signature_error';
export const isPendingState = (state: UpdatePanelState) =>
  state.status === 'checking' || state.status === 'installing';
