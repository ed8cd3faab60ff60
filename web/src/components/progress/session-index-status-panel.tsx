import { CircleCheck, LoaderCircle, Search, TriangleAlert } from 'lucide-react';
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

function indexTitle(state: SessionIndexProgressState): string {
  if (state.status === 'failed') return 'Session indexing failed';
  if (state.status === 'complete') return 'Sessions indexed';
  if (state.status === 'indexing') return 'Indexing sessions';
  return 'Ready to index sessions';
}

/**
 * The index run's panel. Before a run of this page it stands ready, in the place the run will
 * report in, so that starting one moves nothing on the page.
 */
export function SessionIndexStatusPanel({ state }: { state: SessionIndexProgressState }) {
  const ready = state.status === 'ready';
  const running = state.status === 'indexing';
  const failed = state.status === 'failed';
  const errors = state.status === 'complete' && state.errorCount > 0;
  const bar = runBar(running ? 'running' : state.status === 'complete' ? 'complete' : 'other', state.filesProcessed, state.filesTotal);
  const Icon = failed || errors ? TriangleAlert : state.status === 'complete' ? CircleCheck : running ? LoaderCircle : Search;

  return (
    <section className="scan-status" aria-labelledby="session-index-status-title">
      <div className="panel-heading">
        <Icon size={20} aria-hidden="true" className={running ? 'animate-spin' : undefined} />
        <div>
          <span className="label-text">{state.sourceLabel}</span>
          <h2 id="session-index-status-title">{indexTitle(state)}</h2>
        </div>
      </div>
      <div className="scan-progress">
        <div className={cn('scan-progress-track', bar == null && 'indeterminate')} aria-hidden="true">
          <div className="scan-progress-fill" style={bar == null ? undefined : { width: `${bar}%` }} />
        </div>
        <p aria-live="polite">{state.progressText}</p>
      </div>
      {ready ? (
        <p className="session-index-hint">Session logs are read only when you press Index Sessions.</p>
      ) : (
        <div className="session-index-metrics" role="group" aria-label="Session indexing totals">
          {indexTotals(state).map((total) => (
            <span key={total}>{total}</span>
          ))}
        </div>
      )}
      {state.livePartialSeen ? <p className="session-index-note">Live session still writing</p> : null}
    </section>
  );
}
