import { describe, expect, it, test } from 'vitest';
import {
  applyScanSummary,
  applySessionIndexSummary,
  commandFailureText,
  initialScanProgress,
  initialSessionIndexProgress,
  reduceScanEvent,
  reduceSessionIndexEvent,
  NO_LOG_FOLDERS_TEXT,
  runBar,
  type ScanProgressState,
  type SessionIndexProgressState,
} from '../progress-state';

const scanning: ScanProgressState = { ...initialScanProgress, status: 'scanning', progressText: 'Walking scan roots' };
const parseError = (name: string, path: string) => ({
  event: 'projectParseError',
  data: { project_id: `${name}-1`, project_name: name, file_path: path, message: 'bad' },
});

describe('reduceScanEvent', () => {
  test.each<[string, ScanProgressState, { event: string; data?: unknown }, Partial<ScanProgressState>]>([
    [
      'started resets the run',
      { ...scanning, errorCount: 2, parseErrors: [{ projectName: 'x', filePath: '/x', message: 'bad' }] },
      { event: 'started', data: { root_count: 2 } },
      { status: 'scanning', errorCount: 0, parseErrors: [], progressText: 'Walking scan roots' },
    ],
    ['rootStarted', initialScanProgress, { event: 'rootStarted', data: { root_path: '/r' } }, { status: 'scanning', progressText: 'Walking scan roots' }],
    [
      'projectFound',
      scanning,
      { event: 'projectFound', data: { project_id: 'a', project_name: 'alpha', root_path: '/a' } },
      { progressText: 'Found alpha' },
    ],
    [
      'projectFound raises the total the walks know',
      { ...scanning, projectsTotal: 2 },
      { event: 'projectFound', data: { project_id: 'a', project_name: 'alpha', root_path: '/a', projects_total: 5 } },
      { progressText: 'Found alpha', projectsTotal: 5 },
    ],
    [
      'projectFound never lowers it',
      { ...scanning, projectsTotal: 5 },
      { event: 'projectFound', data: { project_id: 'a', project_name: 'alpha', root_path: '/a', projects_total: 2 } },
      { progressText: 'Found alpha' },
    ],
    [
      'projectParsed',
      scanning,
      { event: 'projectParsed', data: { project_id: 'a', project_name: 'alpha' } },
      { progressText: 'Saving project snapshot', projectsDone: 1 },
    ],
    [
      'projectParseError records the first problem',
      scanning,
      parseError('beta', '/b/.planning'),
      { errorCount: 1, projectsDone: 1, progressText: 'Parsing beta', parseErrors: [{ projectName: 'beta', filePath: '/b/.planning', message: 'bad' }] },
    ],
    [
      'projectParseError names the first issue\'s file and cause when the message carries them',
      scanning,
      {
        event: 'projectParseError',
        data: {
          project_id: 'b',
          project_name: 'beta',
          file_path: '/b/.planning',
          message: 'One or more planning files could not be parsed',
          issue_file_path: '/b/.planning/ROADMAP.md',
          issue_kind: 'frontmatter',
          issue_message: 'frontmatter could not be parsed: bad indentation',
        },
      },
      {
        errorCount: 1,
        projectsDone: 1,
        progressText: 'Parsing beta',
        parseErrors: [
          { projectName: 'beta', filePath: '/b/.planning/ROADMAP.md', message: 'frontmatter could not be parsed: bad indentation', kind: 'frontmatter' },
        ],
      },
    ],
    [
      'a second projectParseError is listed after the first',
      { ...scanning, errorCount: 1, parseErrors: [{ projectName: 'beta', filePath: '/b/.planning', message: 'bad' }] },
      parseError('gamma', '/g/.planning'),
      {
        errorCount: 2,
        projectsDone: 1,
        progressText: 'Parsing gamma',
        parseErrors: [
          { projectName: 'beta', filePath: '/b/.planning', message: 'bad' },
          { projectName: 'gamma', filePath: '/g/.planning', message: 'bad' },
        ],
      },
    ],
    [
      'finished without errors',
      { ...scanning },
      { event: 'finished', data: { discovered_count: 3, parsed_count: 3, error_count: 0 } },
      { status: 'complete', errorCount: 0, progressText: 'Scan complete', projectsDone: 3, projectsTotal: 3 },
    ],
    [
      'finished with errors keeps the alert',
      { ...scanning, errorCount: 1, parseErrors: [{ projectName: 'beta', filePath: '/b', message: 'bad' }] },
      { event: 'finished', data: { discovered_count: 3, parsed_count: 2, error_count: 1 } },
      {
        status: 'complete',
        errorCount: 1,
        progressText: 'Scan completed with parse errors',
        parseErrors: [{ projectName: 'beta', filePath: '/b', message: 'bad' }],
        projectsDone: 3,
        projectsTotal: 3,
      },
    ],
    ['an unknown message', scanning, { event: 'somethingElse', data: {} }, {}],
  ])('%s', (_name, before, message, changes) => {
    expect(reduceScanEvent(before, message)).toEqual({ ...before, ...changes });
  });
});

describe('runBar', () => {
  test.each<[string, 'running' | 'complete' | 'other', number, number, number | null]>([
    ['a run with a known total', 'running', 1, 3, 33],
    ['a run past its total', 'running', 7, 5, 100],
    ['a run before any total', 'running', 4, 0, null],
    ['a completed run', 'complete', 0, 0, 100],
    ['a failed or idle run', 'other', 2, 4, 0],
  ])('%s', (_name, status, done, total, bar) => {
    expect(runBar(status, done, total)).toBe(bar);
  });
});

describe('applyScanSummary', () => {
  const withError: ScanProgressState = { ...scanning, errorCount: 1, parseErrors: [{ projectName: 'b', filePath: '/b', message: 'bad' }] };
  test.each<[string, Record<string, unknown> | null, number, string]>([
    ['the command result (camel case)', { discoveredCount: 3, parsedCount: 1, errorCount: 2 }, 2, 'Scan completed with parse errors'],
    ['the finished data (snake case)', { discovered_count: 3, parsed_count: 1, error_count: 2 }, 2, 'Scan completed with parse errors'],
    ['a summary without an error count', { discoveredCount: 3 }, 0, 'Scan complete'],
    ['a non-numeric error count', { errorCount: 'many', error_count: Number.NaN }, 0, 'Scan complete'],
    ['no summary at all', null, 0, 'Scan complete'],
  ])('%s', (_name, summary, errors, text) => {
    const next = applyScanSummary(withError, summary);
    expect(next).toMatchObject({ status: 'complete', errorCount: errors, progressText: text });
    expect(next.parseErrors).toEqual(errors > 0 ? withError.parseErrors : []);
  });
});

const indexing: SessionIndexProgressState = { ...initialSessionIndexProgress, status: 'indexing', progressText: 'Indexing sessions' };

describe('reduceSessionIndexEvent', () => {
  test.each<[string, SessionIndexProgressState, { event: string; data?: unknown }, Partial<SessionIndexProgressState>]>([
    [
      'started resets the run',
      { ...indexing, filesProcessed: 4, livePartialSeen: true, sourceLabel: 'Codex', sources: ['codex'] },
      { event: 'started', data: { root_count: 2 } },
      { filesProcessed: 0, livePartialSeen: false, sourceLabel: 'Claude Code and Codex', sources: [], rootCount: 2, progressText: 'Indexing sessions' },
    ],
    [
      'sourceStarted claude',
      indexing,
      { event: 'sourceStarted', data: { source: 'claude', root_path: '/c' } },
      { sourceLabel: 'Claude Code', sources: ['claude'], progressText: 'Reading Claude Code' },
    ],
    [
      'each sourceStarted adds its logs to the total',
      { ...indexing, filesTotal: 4 },
      { event: 'sourceStarted', data: { source: 'codex', root_path: '/x', file_count: 2 } },
      { sourceLabel: 'Codex', sources: ['codex'], progressText: 'Reading Codex', filesTotal: 6 },
    ],
    [
      'a second folder joins the first in the label',
      { ...indexing, sourceLabel: 'Claude Code', sources: ['claude'] },
      { event: 'sourceStarted', data: { source: 'codex', root_path: '/x' } },
      { sourceLabel: 'Claude Code and Codex', sources: ['claude', 'codex'], progressText: 'Reading Codex' },
    ],
    [
      'fileIndexed',
      { ...indexing, filesProcessed: 1, sessionsPersisted: 2 },
      { event: 'fileIndexed', data: { source: 'claude', source_path: '/f', sessions_persisted: 3, live_partial: false } },
      { filesProcessed: 2, sessionsPersisted: 5, progressText: 'Saving session metadata' },
    ],
    [
      'fileIndexed of a live file',
      indexing,
      { event: 'fileIndexed', data: { source: 'claude', source_path: '/f', sessions_persisted: 1, live_partial: true } },
      { filesProcessed: 1, sessionsPersisted: 1, progressText: 'Live session still writing', livePartialSeen: true },
    ],
    [
      'a later finished file keeps the live note',
      { ...indexing, livePartialSeen: true },
      { event: 'fileIndexed', data: { source: 'codex', source_path: '/g', sessions_persisted: 0, live_partial: false } },
      { filesProcessed: 1, progressText: 'Saving session metadata', livePartialSeen: true },
    ],
    [
      'fileIndexError',
      { ...indexing, filesProcessed: 3 },
      { event: 'fileIndexError', data: { source: 'codex', source_path: '/h', message: 'denied' } },
      { filesProcessed: 4, errorCount: 1, progressText: 'Some session files could not be indexed' },
    ],
    ['app is ignored', indexing, { event: 'app', data: { event: 'daily_activity_updated' } }, {}],
    ['an unknown message', indexing, { event: 'other' }, {}],
    [
      'finished replaces the running counts',
      { ...indexing, filesProcessed: 4, sessionsPersisted: 5, errorCount: 1, sourceLabel: 'Codex', livePartialSeen: true },
      { event: 'finished', data: { files_processed: 3, sessions_persisted: 5, unmatched_count: 2, error_count: 1 } },
      { status: 'complete', filesProcessed: 3, sessionsPersisted: 5, unmatchedCount: 2, errorCount: 1, progressText: 'Some session files could not be indexed' },
    ],
  ])('%s', (_name, before, message, changes) => {
    expect(reduceSessionIndexEvent(before, message)).toEqual({ ...before, ...changes });
  });
});

describe('applySessionIndexSummary', () => {
  test.each<[string, Partial<SessionIndexProgressState>, Record<string, unknown>, string]>([
    ['a run that found neither log folder says where it looked', { rootCount: 0 }, { files_processed: 0 }, NO_LOG_FOLDERS_TEXT],
    ['the result says so too', { rootCount: null }, { root_count: 0, files_processed: 0 }, NO_LOG_FOLDERS_TEXT],
    ['a run over one folder', { rootCount: 1, sources: ['claude'] }, { files_processed: 2 }, 'Session index updated'],
  ])('%s', (_name, before, summary, text) => {
    const next = applySessionIndexSummary({ ...indexing, ...before }, summary);
    expect(next.progressText).toBe(text);
    expect(applySessionIndexSummary(next, summary).progressText).toBe(text);
  });

  it('takes every count from the summary, a missing one as 0', () => {
    const before = { ...indexing, filesProcessed: 9, sessionsPersisted: 9, unmatchedCount: 9, errorCount: 9, sourceLabel: 'Codex' };
    expect(applySessionIndexSummary(before, { root_count: 2, files_processed: 4, sessions_persisted: 'x' })).toEqual({
      ...before,
      status: 'complete',
      filesProcessed: 4,
      sessionsPersisted: 0,
      unmatchedCount: 0,
      errorCount: 0,
      rootCount: 2,
      progressText: 'Session index updated',
    });
  });
});

describe('commandFailureText', () => {
  test.each([
    [{ kind: 'invalidScanRoot', message: 'm', path: '/srv/x', reason: 'This folder does not exist' }, '/srv/x: This folder does not exist'],
    [{ kind: 'store', message: 'The cache lost its shared index: quit and start again' }, 'The cache lost its shared index: quit and start again'],
    ['the bridge refused the call', 'the bridge refused the call'],
    [new Error('no bridge'), 'no bridge'],
    [null, ''],
    [42, ''],
  ])('%j -> %s', (error, text) => {
    expect(commandFailureText(error)).toBe(text);
  });
});
