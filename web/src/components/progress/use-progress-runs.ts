// Runs a scan or an index command and keeps its progress record current, message by message.

import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { indexSessions } from '@/lib/api-client';
import { invalidate } from '@/lib/invalidation';
import type { ScanEvent, ScanSummary } from '@/lib/types';
import {
  applyScanSummary,
  commandFailureText,
  applySessionIndexSummary,
  initialScanProgress,
  initialSessionIndexProgress,
  reduceScanEvent,
  reduceSessionIndexEvent,
  type ScanProgressState,
  type SessionIndexProgressState,
} from './progress-state';
import { indexRecordOf, scanRecordOf, useRunRecord } from './scan-record';

export type ScanCommand = (onMessage: (message: ScanEvent) => void) => Promise<ScanSummary>;

/**
 * Folds a run's messages into its record once per frame instead of once per message: a scan of
 * thousands of projects sends two messages per project, and a render of the page for each would
 * keep the page busy for the whole run. Every message is still applied, in order, to the record
 * the one before left; `flush` applies those still waiting at once.
 */
function useBatchedMessages<S, M>(setState: (update: (current: S) => S) => void, reduce: (state: S, message: M) => S) {
  const waiting = useRef<M[]>([]);
  const scheduled = useRef<number | null>(null);

  const flush = useCallback(() => {
    if (scheduled.current != null) window.clearTimeout(scheduled.current);
    scheduled.current = null;
    const messages = waiting.current.splice(0);
    if (messages.length > 0) setState((current) => messages.reduce(reduce, current));
  }, [reduce, setState]);

  const push = useCallback(
    (message: M) => {
      waiting.current.push(message);
      // A timer rather than an animation frame: frames stop while the window is hidden, and the
      // record must still be current when it is shown again.
      scheduled.current ??= window.setTimeout(flush, 16);
    },
    [flush],
  );

  // A run goes on when its page is left, and the scan record it writes outlives the page: what
  // is waiting is applied now, and later messages schedule their own flush as before.
  useEffect(() => () => flush(), [flush]);

  return useMemo(() => ({ push, flush }), [push, flush]);
}

/**
 * `scan_projects` or `rebuild_cache`; pending lasts until the portfolio refetch has finished. The
 * record is the page's one scan record (`scan-record.ts`), which the run started last writes.
 */
export function useScanRun(command: ScanCommand) {
  const client = useQueryClient();
  const record = scanRecordOf(client);
  const state = useRunRecord(record);
  const [pending, setPending] = useState(false);
  const runNumber = useRef(0);
  const setState = useCallback(
    (step: (current: ScanProgressState) => ScanProgressState) => record.update(runNumber.current, step),
    [record],
  );
  const messages = useBatchedMessages(setState, reduceScanEvent);

  const run = useCallback(async () => {
    setPending(true);
    messages.flush();
    runNumber.current = record.begin({ ...initialScanProgress, status: 'scanning', progressText: 'Walking scan roots' });
    try {
      let summary: ScanSummary;
      try {
        summary = await command(messages.push);
      } catch (error) {
        messages.flush();
        const failure = commandFailureText(error);
        setState((current) => ({ ...current, status: 'failed', progressText: 'Scan failed', failure }));
        return;
      }
      messages.flush();
      setState((current) => applyScanSummary(current, summary));
      await invalidate.afterScan(client);
    } finally {
      setPending(false);
    }
  }, [client, command, messages, record, setState]);

  return { state, run, pending };
}

/**
 * `index_sessions`; pending lasts until the portfolio and heatmap refetches have finished. The
 * record outlives the page, so coming back to it shows the last run's result.
 */
export function useSessionIndexRun() {
  const client = useQueryClient();
  const record = indexRecordOf(client);
  const state = useRunRecord(record);
  const [pending, setPending] = useState(false);
  const runNumber = useRef(0);
  const setState = useCallback(
    (step: (current: SessionIndexProgressState) => SessionIndexProgressState) => record.update(runNumber.current, step),
    [record],
  );
  const messages = useBatchedMessages(setState, reduceSessionIndexEvent);

  const run = useCallback(async () => {
    setPending(true);
    messages.flush();
    runNumber.current = record.begin({ ...initialSessionIndexProgress, status: 'indexing', progressText: 'Indexing sessions' });
    try {
      let summary;
      try {
        summary = await indexSessions(messages.push);
      } catch {
        messages.flush();
        setState((current) => ({
          ...current,
          status: 'failed',
          progressText: 'Some session files could not be indexed',
        }));
        return;
      }
      messages.flush();
      setState((current) => applySessionIndexSummary(current, summary));
      await invalidate.afterSessionIndex(client);
    } finally {
      setPending(false);
    }
  }, [client, messages, record, setState]);

  return { state, run, pending };
}
