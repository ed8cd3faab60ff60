// Scan and session-index runs report over their own progress channel; these reducers fold
// the messages, and the command's final summary, into the record a status panel draws.

import type { ScanEvent, SessionIndexEvent } from '@/lib/types';

export type ScanProgressState = {
  status: 'ready' | 'scanning' | 'complete' | 'failed';
  errorCount: number;
  progressText: string;
  /**
   * Every project of the run stored with a parse issue, in the order they were reported: its
   * name, the file and what was wrong with it (its first issue).
   */
  parseErrors: ScanParseError[];
  /** Projects stored so far, and the planning folders the walks have found so far (0: not known yet). */
  projectsDone: number;
  projectsTotal: number;
  /** Why the scan command itself failed, in the native side's words ('' when it did not). */
  failure?: string;
};

/** `kind`: the issue's kind ("io": the file could not be read) when the message names it. */
export type ScanParseError = { projectName: string; filePath: string; message: string; kind?: string };

export type SessionIndexProgressState = {
  status: 'ready' | 'indexing' | 'complete' | 'failed';
  filesProcessed: number;
  sessionsPersisted: number;
  unmatchedCount: number;
  errorCount: number;
  progressText: string;
  sourceLabel: string;
  /** The log folders the run has read so far ("claude", "codex"), each once. */
  sources: string[];
  /** The log folders the run found on disk; null until the run has said. */
  rootCount: number | null;
  livePartialSeen: boolean;
  /** The logs the sources started so far announced (0: not known yet). */
  filesTotal: number;
};

export const initialScanProgress: ScanProgressState = {
  status: 'ready',
  errorCount: 0,
  progressText: 'Ready to scan',
  parseErrors: [],
  projectsDone: 0,
  projectsTotal: 0,
};

export const initialSessionIndexProgress: SessionIndexProgressState = {
  status: 'ready',
  filesProcessed: 0,
  sessionsPersisted: 0,
  unmatchedCount: 0,
  errorCount: 0,
  progressText: 'Ready to index sessions',
  sourceLabel: 'Claude Code and Codex',
  sources: [],
  rootCount: null,
  livePartialSeen: false,
  filesTotal: 0,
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
  const discovered = firstFiniteNumber(field(summary, 'discoveredCount'), field(summary, 'discovered_count'));
  return {
    ...state,
    status: 'complete',
    projectsDone: Math.max(state.projectsDone, discovered),
    projectsTotal: Math.max(state.projectsTotal, discovered),
    errorCount: errors,
    parseErrors: errors > 0 ? state.parseErrors : [],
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
      return {
        ...state,
        status: 'scanning',
        progressText: `Found ${text(data.project_name)}`,
        projectsTotal: Math.max(state.projectsTotal, firstFiniteNumber(data.projects_total)),
      };
    case 'projectParsed':
      return { ...state, status: 'scanning', progressText: 'Saving project snapshot', projectsDone: state.projectsDone + 1 };
    case 'projectParseError':
      return {
        ...state,
        status: 'scanning',
        projectsDone: state.projectsDone + 1,
        errorCount: state.errorCount + 1,
        progressText: `Parsing ${text(data.project_name)}`,
        // The first issue's file and cause when the message names them, else the planning
        // folder and the message's fixed text.
        parseErrors: [
          ...state.parseErrors,
          {
            projectName: text(data.project_name),
            filePath: text(data.issue_file_path) || text(data.file_path),
            message: text(data.issue_message) || text(data.message),
            ...(text(data.issue_kind) !== '' ? { kind: text(data.issue_kind) } : {}),
          },
        ],
      };
    case 'finished':
      return applyScanSummary(state, data);
    default:
      return state;
  }
}

/** Where the assistants keep their logs, under the home folder. */
export const LOG_FOLDERS = ['~/.claude/projects', '~/.codex/sessions'];
export const NO_LOG_FOLDERS_TEXT = `No session logs to read: neither ${LOG_FOLDERS[0]} nor ${LOG_FOLDERS[1]} exists`;

/** Completes an index record; the summary's counts replace the running ones. */
export function applySessionIndexSummary(state: SessionIndexProgressState, summary: Summary): SessionIndexProgressState {
  const errorCount = firstFiniteNumber(field(summary, 'error_count'));
  const rootCount = typeof field(summary, 'root_count') === 'number' ? firstFiniteNumber(field(summary, 'root_count')) : state.rootCount;
  return {
    ...state,
    rootCount,
    status: 'complete',
    filesProcessed: firstFiniteNumber(field(summary, 'files_processed')),
    sessionsPersisted: firstFiniteNumber(field(summary, 'sessions_persisted')),
    unmatchedCount: firstFiniteNumber(field(summary, 'unmatched_count')),
    errorCount,
    progressText:
      rootCount === 0
        ? NO_LOG_FOLDERS_TEXT
        : errorCount > 0
          ? 'Some session files could not be indexed'
          : 'Session index updated',
  };
}

export function reduceSessionIndexEvent(
  state: SessionIndexProgressState,
  message: SessionIndexEvent | { event: string; data?: unknown },
): SessionIndexProgressState {
  const data = (message.data ?? {}) as Record<string, unknown>;
  switch (message.event) {
    case 'started':
      return {
        ...initialSessionIndexProgress,
        status: 'indexing',
        progressText: 'Indexing sessions',
        rootCount: typeof data.root_count === 'number' ? firstFiniteNumber(data.root_count) : null,
      };
    case 'sourceStarted': {
      const source = data.source === 'claude' ? 'claude' : 'codex';
      const sources = state.sources.includes(source) ? state.sources : [...state.sources, source];
      return {
        ...state,
        status: 'indexing',
        // The folders read so far: after a run over both the label names both, not the last.
        sourceLabel: sources.map(sessionSourceLabel).join(' and '),
        sources,
        progressText: `Reading ${sessionSourceLabel(source)}`,
        filesTotal: state.filesTotal + firstFiniteNumber(data.file_count),
      };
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

/**
 * How full a run's bar is: the share of the known total done while it runs, null while no total
 * is known yet (the bar then shows that work goes on without a figure), full once complete.
 */
export function runBar(status: 'running' | 'complete' | 'other', done: number, total: number): number | null {
  if (status === 'complete') return 100;
  if (status !== 'running') return 0;
  return total > 0 ? Math.round((100 * Math.min(done, total)) / total) : null;
}

/**
 * The native side's own account of a failed command: an invalid root names itself and its
 * reason, a store or file failure its message (a damaged cache names the file and the way out).
 */
export function commandFailureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error == null || typeof error !== 'object') return '';
  const e = error as { kind?: unknown; message?: unknown; path?: unknown; reason?: unknown };
  if (e.kind === 'invalidScanRoot' && typeof e.path === 'string') {
    const reason = typeof e.reason === 'string' && e.reason !== '' ? e.reason : e.message;
    return typeof reason === 'string' && reason !== '' ? `${e.path}: ${reason}` : e.path;
  }
  return typeof e.message === 'string' ? e.message : '';
}
