import { Activity, CircleCheck, LoaderCircle, TriangleAlert } from 'lucide-react';
import type { WatcherStatus } from '@/lib/types';
import { DEFAULT_POLLING_SECONDS, MISSING_ROOT_TEXT, missingScanRoots, polledRoots, watcherCategoryLabel } from '../lib/watcher';

type WatcherStatusPanelProps = {
  status: WatcherStatus | null | undefined;
  isLoading: boolean;
  isError: boolean;
};

/** What the native row says beside scan roots that are missing: only folders that exist are watched. */
export const EXISTING_ROOTS_NATIVE_TEXT = 'Every folder that exists is using native file updates.';

/** Whether live updates come from native file events or from polling, and why; and which scan roots are missing. */
export function WatcherStatusPanel({ status, isLoading, isError }: WatcherStatusPanelProps) {
  const polled = polledRoots(status);
  const missing = isError || isLoading ? [] : missingScanRoots(status);
  const Icon = isError
    ? TriangleAlert
    : polled.length > 0
      ? Activity
      : isLoading
        ? LoaderCircle
        : missing.length > 0
          ? TriangleAlert
          : CircleCheck;

  return (
    <section className="settings-panel" aria-labelledby="watcher-status-title">
      <div className="panel-heading">
        <Icon size={20} aria-hidden="true" className={Icon === LoaderCircle ? 'animate-spin' : undefined} />
        <div>
          <span className="label-text">Live updates</span>
          <h2 id="watcher-status-title">Watcher Status</h2>
        </div>
      </div>
      {isError ? (
        <div className="parse-error-alert" role="alert">
          <p>Live update status could not be loaded. Reopen Settings or rebuild the cache and try again.</p>
        </div>
      ) : isLoading ? (
        <p className="watcher-status-skeleton" aria-busy="true">
          Loading live update status
        </p>
      ) : polled.length > 0 ? (
        <>
          <div className="watcher-status-banner" role="status">
            <strong>Live updates are using polling</strong>
            <p>
              {polled.length === 1
                ? 'Data is delayed, not stopped.'
                : `${polled.length} roots are being checked every 60 seconds.`}
            </p>
          </div>
          <ul className="watcher-status-list">
            {polled.map((root, index) => (
              <li className="watcher-root-row" key={`${root.root}-${index}`}>
                <div className="watcher-root-path">{root.root}</div>
                <div className="watcher-root-meta">
                  <span className="watcher-status-pill polling">Polling</span>
                  <span>{watcherCategoryLabel(root.reasonCategory)}</span>
                  <span>Polling every {root.pollingIntervalSeconds ?? DEFAULT_POLLING_SECONDS}s</span>
                </div>
                {typeof root.fixHint === 'string' && root.fixHint !== '' ? (
                  <p className="watcher-fix-hint">{root.fixHint}</p>
                ) : null}
              </li>
            ))}
          </ul>
        </>
      ) : (
        <div className="watcher-root-row">
          <div>Live updates active</div>
          <div className="watcher-root-meta">
            <span className="watcher-status-pill native">Native</span>
            <span>{missing.length > 0 ? EXISTING_ROOTS_NATIVE_TEXT : 'All watched roots are using native file updates.'}</span>
          </div>
        </div>
      )}
      {missing.length > 0 ? (
        <ul className="watcher-status-list" aria-label="Missing scan roots">
          {missing.map((root, index) => (
            <li className="watcher-root-row" key={`${root.root}-${index}`}>
              <div className="watcher-root-path">{root.path}</div>
              <div className="watcher-root-meta">
                <span className="watcher-status-pill missing">Missing</span>
                <span>{MISSING_ROOT_TEXT}</span>
              </div>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
