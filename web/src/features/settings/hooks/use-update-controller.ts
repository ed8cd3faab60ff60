import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { invalidate } from '@/lib/invalidation';
import { currentVersionQuery, updateLastCheckQuery } from '@/lib/queries';
import {
  checkForUpdate,
  CHECK_FAILED_TEXT,
  installFailureText,
  installUpdateAndRestart,
  stateFromLastCheck,
  type UpdateHandle,
  type UpdatePanelState,
} from '../lib/update';

/**
 * The update panel's state machine; lives as long as the settings page. Until the user acts on
 * this page it shows what the updater's last check found (`stateFromLastCheck`).
 */
export function useUpdateController() {
  const client = useQueryClient();
  const [live, setState] = useState<UpdatePanelState | null>(null);
  const [restarting, setRestarting] = useState(false);
  const version = useQuery(currentVersionQuery());
  const lastCheck = useQuery(updateLastCheckQuery());
  const currentVersion = version.data ?? null;
  const state = live ?? stateFromLastCheck(lastCheck.data, currentVersion);

  const check = useCallback(async () => {
    setState({ status: 'checking' });
    try {
      const result = await checkForUpdate();
      setState(result.status === 'unsupported' ? { status: 'up_to_date' } : result);
    } catch (failure) {
      console.error('Update check failed', failure);
      setState({ status: 'error', message: CHECK_FAILED_TEXT, source: 'check' });
    }
    await invalidate.afterUpdateCheck(client);
  }, [client]);

  const install = useCallback(async (update: UpdateHandle) => {
    setState({ status: 'installing', update });
    try {
      await installUpdateAndRestart(update);
      setState({ status: 'restart_ready', update });
    } catch (failure) {
      console.error('Update install failed', failure);
      setState({ status: 'error', message: installFailureText(failure), source: 'install' });
    }
  }, []);

  // "Restart Now" runs the install and restart again; a second press while it runs would start
  // another download over the first, so the button waits for the step to end.
  const restart = useCallback(async (update: UpdateHandle) => {
    setRestarting(true);
    try {
      await installUpdateAndRestart(update);
    } catch {
      // The panel stays ready to restart; there is nothing more to tell the user.
    } finally {
      setRestarting(false);
    }
  }, []);

  const later = useCallback(() => setState({ status: 'up_to_date' }), []);

  return { state, currentVersion, lastCheck: lastCheck.data ?? null, restarting, check, install, restart, later };
}
