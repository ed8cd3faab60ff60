// The last scan run and the last index run of the page's lifetime, which every panel shows. A
// scan record holds a portfolio scan or a rebuild of the cache, so the portfolio and the
// settings page never disagree about it ("Scan complete" on one and "Ready to scan" on the
// other); the index record keeps the last index run's result when the user comes back to the
// portfolio, instead of "Ready to index sessions" after a run of a minute ago.

import type { QueryClient } from '@tanstack/react-query';
import { useSyncExternalStore } from 'react';
import { initialScanProgress, initialSessionIndexProgress, type ScanProgressState, type SessionIndexProgressState } from './progress-state';

export class RunRecord<S> {
  private run = 0;
  private state: S;
  private readonly listeners = new Set<() => void>();

  constructor(initial: S) {
    this.state = initial;
  }

  readonly get = (): S => this.state;

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Starts a run that replaces whatever the record showed; returns the run's number. */
  begin(state: S): number {
    this.run += 1;
    this.set(state);
    return this.run;
  }

  /** Applies a step of run `run`; a run that a later one replaced changes nothing any more. */
  update(run: number, step: (current: S) => S): void {
    if (run === this.run) this.set(step(this.state));
  }

  private set(state: S) {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }
}

export type ScanRecord = RunRecord<ScanProgressState>;
export type IndexRecord = RunRecord<SessionIndexProgressState>;

// One pair of records per query cache: the page has one, and each unit test starts with a fresh one.
const records = new WeakMap<QueryClient, { scan: ScanRecord; index: IndexRecord }>();

function recordsOf(client: QueryClient) {
  let pair = records.get(client);
  if (pair == null) {
    pair = { scan: new RunRecord(initialScanProgress), index: new RunRecord(initialSessionIndexProgress) };
    records.set(client, pair);
  }
  return pair;
}

export const scanRecordOf = (client: QueryClient): ScanRecord => recordsOf(client).scan;
export const indexRecordOf = (client: QueryClient): IndexRecord => recordsOf(client).index;

export function useRunRecord<S>(record: RunRecord<S>): S {
  return useSyncExternalStore(record.subscribe, record.get);
}
