// Runs a scan or an index command and keeps its progress record current, message by message.

import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { indexSessions } from '@/lib/api-client';
import { invalidate } from '@/lib/invalidation';
import type { ScanEvent, ScanSummary } from '@/lib/types';
import {
  applyScanSummary,
  applySessionIndexSummary,
  initialScanProgress,
  initialSessionIndexProgress,
  reduceScanEvent,
  reduceSessionIndexEvent,
  type ScanProgressState,
  type SessionIndexProgressState,
} from './progress-state';

export type ScanCommand = (onMessage: (message: ScanEvent) => void) => Promise<ScanSummary>;

/** `scan_projects` or `rebuild_cache`; pending lasts until the portfolio refetch has finished. */
export function useScanRun(command: ScanCommand) {
  const client = useQueryClient();
  const [state, setState] = useState<ScanProgressState>(initialScanProgress);
  const [pending, setPending] = useState(false);

  const run = useCallback(async () => {
    setPending(true);
    setState({ ...initialScanProgress, status: 'scanning', progressText: 'Walking scan roots' });
    try {
      let summary: ScanSummary;
      try {
        summary = await command((message) => setState((current) => reduceScanEvent(current, message)));
      } catch {
        setState((current) => ({ ...current, status: 'failed', progressText: 'Scan failed' }));
        return;
      }
      setState((current) => applyScanSummary(current, summary));
      await invalidate.afterScan(client);
    } finally {
      setPending(false);
    }
  }, [client, command]);

  return { state, run, pending };
}

/** `index_sessions`; pending lasts until the portfolio and heatmap refetches have finished. */
export function useSessionIndexRun() {
  const client = useQueryClient();
  const [state, setState] = useState<SessionIndexProgressState>(initialSessionIndexProgress);
  const [pending, setPending] = useState(false);

  const run = useCallback(async () => {
    setPending(true);
    setState({ ...initialSessionIndexProgress, status: 'indexing', progressText: 'Indexing sessions' });
    try {
      let summary;
      try {
        summary = await indexSessions((message) => setState((current) => reduceSessionIndexEvent(current, message)));
      } catch {
        setState((current) => ({
          ...current,
          status: 'failed',
          progressText: 'Some session files could not be indexed',
        }));
        return;
      }
      setState((current) => applySessionIndexSummary(current, summary));
      await invalidate.afterSessionIndex(client);
    } finally {
      setPending(false);
    }
  }, [client]);

  return { state, run, pending };
}
