import { CircleCheck, CircleDashed, Download, LoaderCircle, RefreshCw, ShieldAlert, TriangleAlert, type LucideIcon } from 'lucide-react';
import { useQuery } from '@tanstack/react-query';
import { Button } from '@/components/ui/button';
import { currentVersionQuery } from '@/lib/queries';
import { useUpdateController } from '../hooks/use-update-controller';
import {
  isFailureState,
  isPendingState,
  lastCheckText,
  PACKAGE_MANAGER_TEXT,
  PACKAGE_MANAGER_TITLE,
  selfUpdates,
  updateView,
  type UpdatePanelState,
} from '../lib/update';

const STATE_ICONS: Record<UpdatePanelState['status'], LucideIcon> = {
  not_checked: CircleDashed,
  up_to_date: CircleCheck,
  checking: LoaderCircle,
  available: Download,
  installing: LoaderCircle,
  restart_ready: CircleCheck,
  error: TriangleAlert,
  signature_error: ShieldAlert,
};

/** The running version, and checking for, installing and restarting into a newer release. */
export function UpdatePanel() {
  return selfUpdates() ? <SelfUpdatePanel /> : <PackageUpdatePanel />;
}

/** A packaged copy: the running version, and where its updates come from instead of a check. */
function PackageUpdatePanel() {
  const currentVersion = useQuery(currentVersionQuery()).data ?? null;
  return (
    <section className="settings-panel update-panel" aria-labelledby="update-panel-title">
      <div className="panel-heading">
        <CircleCheck size={20} aria-hidden="true" />
        <div>
          <span className="label-text">Updates</span>
          <h2 id="update-panel-title">{PACKAGE_MANAGER_TITLE}</h2>
          <p className="update-version">Current version: {currentVersion || 'Unavailable'}</p>
        </div>
      </div>
      <div className="update-status neutral">
        <p>{PACKAGE_MANAGER_TEXT}</p>
      </div>
    </section>
  );
}

function SelfUpdatePanel() {
  const { state, currentVersion, lastCheck, restarting, check, install, restart, later } = useUpdateController();
  const view = updateView(state, currentVersion);
  const checked = lastCheckText(lastCheck);
  const Icon = STATE_ICONS[state.status];
  const failed = isFailureState(state);
  const pending = isPendingState(state);

  return (
    <section className="settings-panel update-panel" aria-labelledby="update-panel-title">
      <div className="panel-heading">
        <Icon size={20} aria-hidden="true" className={Icon === LoaderCircle ? 'animate-spin' : undefined} />
        <div>
          <span className="label-text">Updates</span>
          <h2 id="update-panel-title">{view.title}</h2>
          <p className="update-version">Current version: {currentVersion || 'Unavailable'}</p>
          {checked != null ? <p className="update-version update-last-check">{checked}</p> : null}
        </div>
      </div>
      <div
        className={`update-status ${view.tone}`}
        role={failed ? 'status' : undefined}
        aria-live={failed || pending ? 'polite' : undefined}
      >
        <p>{view.message}</p>
      </div>
      <div className="update-actions">
        {state.status === 'available' ? (
          <>
            <Button onClick={() => void install(state.update)}>
              <Download aria-hidden="true" />
              Install Update
            </Button>
            <Button variant="outline" onClick={later}>
              Later
            </Button>
          </>
        ) : state.status === 'restart_ready' ? (
          <>
            <Button disabled={restarting} onClick={() => void restart(state.update)}>
              {restarting ? <LoaderCircle aria-hidden="true" className="animate-spin" /> : <RefreshCw aria-hidden="true" />}
              Restart Now
            </Button>
            <Button variant="outline" onClick={later}>
              Later
            </Button>
          </>
        ) : failed ? (
          <Button variant="outline" onClick={() => void check()}>
            <RefreshCw aria-hidden="true" />
            Try Again
          </Button>
        ) : (
          <Button variant="outline" disabled={pending} onClick={() => void check()}>
            {pending ? <LoaderCircle aria-hidden="true" className="animate-spin" /> : <RefreshCw aria-hidden="true" />}
            Check for Updates
          </Button>
        )}
      </div>
    </section>
  );
}
