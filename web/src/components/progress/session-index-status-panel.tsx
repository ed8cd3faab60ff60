import { CircleCheck, LoaderCircle, TriangleAlert } from 'lucide-react';
import type { SessionIndexProgressState } from './progress-state';

export function SessionIndexStatusPanel({ state }: { state: SessionIndexProgressState }) {
  const running = state.status === 'indexing';
  const failed = state.status === 'failed';
  const errors = state.status === 'complete' && state.errorCount > 0;
  const width = running ? 55 : state.status === 'complete' ? 100 : 0;
  const Icon = failed || errors ? TriangleAlert : state.status === 'complete' ? CircleCheck : LoaderCircle;
  const title = failed ? 'Session indexing failed' : state.status === 'complete' ? 'Sessions indexed' : 'Indexing sessions';

  return (
    <section className="scan-status" aria-labelledby="session-index-status-title">
      <div className="panel-heading">
        <Icon size={20} aria-hidden="true" className={running ? 'animate-spin' : undefined} />
        <div>
          <span className="label-text">{state.sourceLabel}</span>
          <h2 id="session-index-status-title">{title}</h2>
        </div>
      </div>
      <div className="scan-progress">
        <div className="scan-progress-track" aria-hidden="true">
          <div className="scan-progress-fill" style={{ width: `${width}%` }} />
        </div>
        <p aria-live="polite">{state.progressText}</p>
      </div>
      <div className="session-index-metrics" role="group" aria-label="Session indexing totals">
        <span>{state.filesProcessed} files</span>
        <span>{state.sessionsPersisted} sessions</span>
        <span>{state.unmatchedCount} unmatched</span>
      </div>
      {state.livePartialSeen ? <p className="session-index-note">Live session still writing</p> : null}
    </section>
  );
}
