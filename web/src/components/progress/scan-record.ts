// The last scan run of the page's lifetime, a portfolio scan or a rebuild of the cache, which
// every scan panel shows: the portfolio and the settings page then never disagree about it
// ("Scan complete" on one and "Ready to scan" on the other).

import type { QueryClient } from '@tanstack/react-query';
import { useSyncExternalStore } from 'react';
import { initialScanProgress, type ScanProgressState } from './progress-state';

export class ScanRecord {
  private run = 0;
  private state: ScanProgressState = initialScanProgress;
  private readonly listeners = new Set<() => void>();

  readonly get = (): ScanProgressState => this.state;

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Starts a run that replaces whatever the record showed; returns the run's number. */
  begin(state: ScanProgressState): number {
    this.run += 1;
    this.set(state);
    return this.run;
  }

  /** Applies a step of run `run`; a run that a later one replaced changes nothing any more. */
  update(run: number, step: (current: ScanProgressState) => ScanProgressState): void {
    if (run === this.run) this.set(step(this.state));
  }

  private set(state: ScanProgressState) {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }
}

// One record per query cache: the page has one, and each unit test starts with a fresh one.
const records = new WeakMap<QueryClient, ScanRecord>();

export function scanRecordOf(client: QueryClient): ScanRecord {
  let record = records.get(client);
  if (record == null) {
    record = new ScanRecord();
    records.set(client, record);
  }
  return record;
}

export function useScanRecord(record: ScanRecord): ScanProgressState {
  return useSyncExternalStore(record.subscribe, record.get);
}
