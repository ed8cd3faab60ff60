import { useQuery } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { currentVersionQuery } from '@/lib/queries';
import {
  checkForUpdate,
  CHECK_FAILED_TEXT,
  installFailureText,
  installUpdateAndRestart,
  type UpdateHandle,
  type UpdatePanelState,
} from '../lib/update';

/** The update panel's state machine; lives as long as the settings page. */
export function useUpdateController() {
  const [state, setState] = useState<UpdatePanelState>({ status: 'up_to_date' });
  const [restarting, setRestarting] = useState(false);
  const version = useQuery(currentVersionQuery());

  const check = useCallback(async () => {
    setState({ status: 'checking' });
    try {
      const result = await checkForUpdate();
      setState(result.status === 'unsupported' ? { status: 'up_to_date' } : result);
    } catch (failure) {
      console.error('Update check failed', failure);
      setState({ status: 'error', message: CHECK_FAILED_TEXT, source: 'check' });
    }
  }, []);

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

  return { state, currentVersion: version.data ?? null, restarting, check, install, restart, later };
}
