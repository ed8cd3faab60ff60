// Scan and session-index runs report over their own progress channel; these reducers fold
// the messages, and the command's final summary, into the record a status panel draws.

import type { ScanEvent, SessionIndexEvent } from '@/lib/types';

export type ScanProgressState = {
  status: 'ready' | 'scanning' | 'complete' | 'failed';
  errorCount: number;
  progressText: string;
  firstParseError: { projectName: string; filePath: string } | null;
};

export type SessionIndexProgressState = {
  status: 'ready' | 'indexing' | 'complete' | 'failed';
  filesProcessed: number;
  sessionsPersisted: number;
  unmatchedCount: number;
  errorCount: number;
  progressText: string;
  sourceLabel: string;
  livePartialSeen: boolean;
};

export const initialScanProgress: ScanProgressState = {
  status: 'ready',
  errorCount: 0,
  progressText: 'Ready to scan',
  firstParseError: null,
};

export const initialSessionIndexProgress: SessionIndexProgressState = {
  status: 'ready',
  filesProcessed: 0,
  sessionsPersisted: 0,
  unmatchedCount: 0,
  errorCount: 0,
  progressText: 'Ready to index sessions',
  sourceLabel: 'Claude Code and Codex',
  livePartialSeen: false,
};

/** The first argument that is a finite number, else 0. */
export function firstFiniteNumber(...values: unknown[]): number {
  for (const value of values) if (typeof value === 'number' && Number.isFinite(value)) return value;
  return 0;
}

export function sessionSourceLabel(source: unknown): string {
  return source === 'claude' ? 'Claude Code' : 'Codex';
}

type Summary = Record<string, unknown> | null | undefined;

function field(summary: Summary, key: string): unknown {
  return summary == null || typeof summary !== 'object' ? undefined : summary[key];
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Completes a scan record from the "finished" data (snake case) or the command's result (camel case). */
export function applyScanSummary(state: ScanProgressState, summary: Summary): ScanProgressState {
  const errors = firstFiniteNumber(field(summary, 'errorCount'), field(summary, 'error_count'));
  return {
    ...state,
    status: 'complete',
    errorCount: errors,
    firstParseError: errors > 0 ? state.firstParseError : null,
    progressText: errors > 0 ? 'Scan completed with parse errors' : 'Scan complete',
  };
}

export function reduceScanEvent(state: ScanProgressState, message: ScanEvent | { event: string; data?: unknown }): ScanProgressState {
  const data = (message.data ?? {}) as Record<string, unknown>;
  switch (message.event) {
    case 'started':
      return { ...initialScanProgress, status: 'scanning', progressText: 'Walking scan roots' };
    case 'rootStarted':
      return { ...state, status: 'scanning', progressText: 'Walking scan roots' };
    case 'projectFound':
      return { ...state, status: 'scanning', progressText: `Found ${text(data.project_name)}` };
    case 'projectParsed':
      return { ...state, status: 'scanning', progressText: 'Saving project snapshot' };
    case 'projectParseError':
      return {
        ...state,
        status: 'scanning',
        errorCount: state.errorCount + 1,
        progressText: `Parsing ${text(data.project_name)}`,
        firstParseError: state.firstParseError ?? {
          projectName: text(data.project_name),
          filePath: text(data.file_path),
        },
      };
    case 'finished':
      return applyScanSummary(state, data);
    default:
      return state;
  }
}

/** Completes an index record; the summary's counts replace the running ones. */
export function applySessionIndexSummary(state: SessionIndexProgressState, summary: Summary): SessionIndexProgressState {
  const errorCount = firstFiniteNumber(field(summary, 'error_count'));
  return {
    ...state,
    status: 'complete',
    filesProcessed: firstFiniteNumber(field(summary, 'files_processed')),
    sessionsPersisted: firstFiniteNumber(field(summary, 'sessions_persisted')),
    unmatchedCount: firstFiniteNumber(field(summary, 'unmatched_count')),
    errorCount,
    progressText: errorCount > 0 ? 'Some session files could not be indexed' : 'Session index updated',
  };
}

export function reduceSessionIndexEvent(
  state: SessionIndexProgressState,
  message: SessionIndexEvent | { event: string; data?: unknown },
): SessionIndexProgressState {
  const data = (message.data ?? {}) as Record<string, unknown>;
  switch (message.event) {
    case 'started':
      return { ...initialSessionIndexProgress, status: 'indexing', progressText: 'Indexing sessions' };
    case 'sourceStarted': {
      const sourceLabel = sessionSourceLabel(data.source);
      return { ...state, status: 'indexing', sourceLabel, progressText: `Reading ${sourceLabel}` };
    }
    case 'fileIndexed': {
      const livePartial = data.live_partial === true;
      return {
        ...state,
        status: 'indexing',
        filesProcessed: state.filesProcessed + 1,
        sessionsPersisted: state.sessionsPersisted + firstFiniteNumber(data.sessions_persisted),
        progressText: livePartial ? 'Live session still writing' : 'Saving session metadata',
        livePartialSeen: state.livePartialSeen || livePartial,
      };
    }
    case 'fileIndexError':
      return {
        ...state,
        status: 'indexing',
        filesProcessed: state.filesProcessed + 1,
        errorCount: state.errorCount + 1,
        progressText: 'Some session files could not be indexed',
      };
    case 'finished':
      return applySessionIndexSummary(state, data);
    default:
      return state;
  }
}
