import { CircleCheck, LoaderCircle, Search, TriangleAlert } from 'lucide-react';
import { cn } from '@/lib/utils';
import { runBar, type SessionIndexProgressState } from './progress-state';

const LIVE_TEXT = 'Live session still writing';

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
    <section className="scan-status session-index-status" aria-labelledby="session-index-status-title">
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
        {/* Before a run the title says it is ready; the line says what starts one. A log still
            being written is noted on the same line once the text has moved on. */}
        <div className="session-index-line">
          <p aria-live="polite">{ready ? 'Logs are read only on Index Sessions.' : state.progressText}</p>
          {state.livePartialSeen && state.progressText !== LIVE_TEXT ? <span className="session-index-note">{LIVE_TEXT}</span> : null}
        </div>
      </div>
      {/* Before a run the totals' line is kept, unseen, as a run's first totals: it wraps as
          theirs will, so that a run starting moves nothing below. */}
      <div
        className={cn('session-index-metrics', ready && 'session-index-metrics-placeholder')}
        role={ready ? undefined : 'group'}
        aria-label={ready ? undefined : 'Session indexing totals'}
        aria-hidden={ready ? true : undefined}
      >
        {indexTotals(ready ? { ...state, status: 'indexing', filesTotal: 1 } : state).map((total) => (
          <span key={total}>{total}</span>
        ))}
      </div>
    </section>
  );
}
