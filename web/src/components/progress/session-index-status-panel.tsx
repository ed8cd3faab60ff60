import { CircleCheck, LoaderCircle, TriangleAlert } from 'lucide-react';
import { cn } from '@/lib/utils';
import { runBar, type SessionIndexProgressState } from './progress-state';

/** The run's three totals; the unmatched sessions are counted only once the run is through. */
function indexTotals(state: SessionIndexProgressState): string[] {
  const running = state.status === 'indexing';
  const files =
    running && state.filesTotal > 0 ? `${state.filesProcessed} of ${state.filesTotal} files` : `${state.filesProcessed} files`;
  const unmatched = running
    ? 'unmatched counted at the end'
    : state.status === 'failed'
      ? 'unmatched not counted'
      : `${state.unmatchedCount} unmatched`;
  return [files, `${state.sessionsPersisted} sessions`, unmatched];
}

export function SessionIndexStatusPanel({ state }: { state: SessionIndexProgressState }) {
  const running = state.status === 'indexing';
  const failed = state.status === 'failed';
  const errors = state.status === 'complete' && state.errorCount > 0;
  const bar = runBar(running ? 'running' : state.status === 'complete' ? 'complete' : 'other', state.filesProcessed, state.filesTotal);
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
        <div className={cn('scan-progress-track', bar == null && 'indeterminate')} aria-hidden="true">
          <div className="scan-progress-fill" style={bar == null ? undefined : { width: `${bar}%` }} />
        </div>
        <p aria-live="polite">{state.progressText}</p>
      </div>
      <div className="session-index-metrics" role="group" aria-label="Session indexing totals">
        {indexTotals(state).map((total) => (
          <span key={total}>{total}</span>
        ))}
      </div>
      {state.livePartialSeen ? <p className="session-index-note">Live session still writing</p> : null}
    </section>
  );
}
