import { render, screen } from '@testing-library/react';
import { describe, expect, it, test } from 'vitest';
import type { WatcherRootStatus } from '@/lib/types';
import { WatcherStatusPanel } from '../watcher-status-panel';

const polled = (root: string, extra: Partial<WatcherRootStatus> = {}): WatcherRootStatus => ({
  root,
  mode: 'polling',
  retryEnabled: false,
  ...extra,
});
const native = (root: string): WatcherRootStatus => ({ root, mode: 'native', retryEnabled: false });

describe('WatcherStatusPanel', () => {
  test.each([
    ['no roots', []],
    ['only native roots', [native('/a'), native('/b')]],
  ])('with %s shows the native row', (_, roots) => {
    render(<WatcherStatusPanel status={{ roots }} isLoading={false} isError={false} />);
    expect(screen.getByText('Live updates active')).toBeInTheDocument();
    expect(screen.getByText('Native')).toHaveClass('watcher-status-pill', 'native');
    expect(screen.queryByText('/a')).toBeNull();
  });

  it('lists polled roots with their label, interval and hint', () => {
    const roots = [
      polled('/p1', { reasonCategory: 'permission', pollingIntervalSeconds: 30, fixHint: 'Fix it' }),
      native('/n'),
      polled('/p2'),
      polled('/p3', { reasonCategory: 'watchLimit', fixHint: '' }),
    ];
    render(<WatcherStatusPanel status={{ roots }} isLoading={false} isError={false} />);
    expect(screen.getByRole('status')).toHaveTextContent('Live updates are using polling3 roots are being checked every 60 seconds.');
    const rows = [...document.querySelectorAll('.watcher-root-row')].map((row) => (row as HTMLElement).textContent);
    expect(rows).toEqual([
      '/p1PollingPermission deniedPolling every 30sFix it',
      '/p2PollingNative watcher unavailablePolling every 60s',
      '/p3PollingSystem watch limit reachedPolling every 60s',
    ]);
  });

  it('tells one polled root that data is delayed', () => {
    render(<WatcherStatusPanel status={{ roots: [polled('/p', { reasonCategory: 'filesystem' })] }} isLoading={false} isError={false} />);
    expect(screen.getByRole('status')).toHaveTextContent('Data is delayed, not stopped.');
    expect(screen.getByText('Filesystem does not support native watching')).toBeInTheDocument();
  });

  it('shows only the failure alert when the query failed, whatever it held', () => {
    render(<WatcherStatusPanel status={{ roots: [polled('/p')] }} isLoading={false} isError />);
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Live update status could not be loaded. Reopen Settings or rebuild the cache and try again.',
    );
    expect(screen.queryByText('/p')).toBeNull();
  });

  it('shows the busy placeholder while loading', () => {
    render(<WatcherStatusPanel status={undefined} isLoading isError={false} />);
    expect(screen.getByText('Loading live update status')).toHaveAttribute('aria-busy', 'true');
  });
});
