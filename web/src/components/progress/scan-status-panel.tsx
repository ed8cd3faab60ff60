import { CircleCheck, LoaderCircle, Search, TriangleAlert } from 'lucide-react';
import { shownName } from '@/lib/format';
import { cn } from '@/lib/utils';
import { runBar, type ScanParseError, type ScanProgressState } from './progress-state';

/** Failing projects named in the alert; the rest are counted, each page names its own. */
const PARSE_ERRORS_LISTED = 5;

/** A file that could not be read was never parsed: the lead says which happened. */
function parseErrorsLead(errors: ScanParseError[]): string {
  const unread = errors.filter((error) => error.kind === 'io').length;
  const what = unread === 0 ? 'parsed' : unread === errors.length ? 'read' : 'read or parsed';
  return errors.length === 1
    ? `A planning file could not be ${what}. Scanning continued; review the project and file below.`
    : `Planning files of ${errors.length} projects could not be ${what}. Scanning continued; review each project and file below.`;
}

function scanTitle(failed: boolean, errors: boolean, state: ScanProgressState): string {
  if (failed) return 'Scan failed';
  if (errors) return 'Scan completed with parse errors';
  if (state.status === 'complete') return 'Scan complete';
  if (state.status === 'scanning') return 'Scanning projects';
  return 'Ready to scan';
}

export function ScanStatusPanel({ state }: { state: ScanProgressState }) {
  const running = state.status === 'scanning';
  const failed = state.status === 'failed';
  const errors = state.status === 'complete' && state.errorCount > 0;
  const bar = runBar(running ? 'running' : state.status === 'complete' ? 'complete' : 'other', state.projectsDone, state.projectsTotal);
  const Icon = failed || errors ? TriangleAlert : state.status === 'complete' ? CircleCheck : running ? LoaderCircle : Search;

  return (
    <section className="scan-status" aria-labelledby="scan-status-title">
      <div className="panel-heading">
        <Icon size={20} aria-hidden="true" className={running ? 'animate-spin' : undefined} />
        <div>
          <span className="label-text">Scan status</span>
          <h2 id="scan-status-title">{scanTitle(failed, errors, state)}</h2>
        </div>
      </div>
      <div className="scan-progress">
        <div
          className={cn('scan-progress-track', bar == null && 'indeterminate')}
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={bar ?? undefined}
          aria-valuetext={state.progressText}
        >
          <div className="scan-progress-fill" style={bar == null ? undefined : { transform: `scaleX(${bar / 100})` }} />
        </div>
        <div className="scan-progress-line">
          <p aria-live="polite">{state.progressText}</p>
          {state.projectsTotal > 0 ? (
            <span className="scan-progress-count">
              {state.projectsDone} of {state.projectsTotal} projects
            </span>
          ) : null}
        </div>
      </div>
      {failed ? (
        <div className="parse-error-alert" role="alert">
          <p>Scan could not start.</p>
          <p className="parse-error-cause">
            {state.failure ? state.failure : 'Check that the configured scan root exists and is allowed.'}
          </p>
        </div>
      ) : state.parseErrors.length > 0 ? (
        <div className="parse-error-alert" role="alert">
          <p>{parseErrorsLead(state.parseErrors)}</p>
          {/* A long list scrolls inside the alert, so the cards below stay on the first screen. */}
          <ul className="parse-error-list" tabIndex={0} aria-label="Projects with planning files to review">
            {state.parseErrors.slice(0, PARSE_ERRORS_LISTED).map((error, i) => (
              <li key={i}>
                <p>
                  {/* The name in its own direction, so that a right-to-left one never reorders the path. */}
                  <bdi>{shownName(error.projectName)}</bdi> · {error.filePath}
                </p>
                {error.message !== '' ? <p className="parse-error-cause">{error.message}</p> : null}
              </li>
            ))}
          </ul>
          {state.parseErrors.length > PARSE_ERRORS_LISTED ? (
            <p>and {state.parseErrors.length - PARSE_ERRORS_LISTED} more: each project's page lists its files.</p>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}
