import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { ScanStatusPanel } from '@/components/progress/scan-status-panel';
import { useScanRun } from '@/components/progress/use-progress-runs';
import { clearSessionIndex, rebuildCache } from '@/lib/api-client';
import { invalidate } from '@/lib/invalidation';
import { portfolioQuery, settingsQuery, watcherStatusQuery } from '@/lib/queries';
import { settingsSaveMutation } from '@/lib/settings-mutation';
import { clearIndexErrorText } from '../lib/settings-form';
import { HiddenProjectsPanel } from './hidden-projects-panel';
import { RebuildCachePanel, SessionIndexPanel } from './maintenance-panels';
import { SettingsForm } from './settings-form';
import { UpdatePanel } from './update-panel';
import { WatcherStatusPanel } from './watcher-status-panel';

export function SettingsPage() {
  const client = useQueryClient();
  const settings = useQuery(settingsQuery());
  const portfolio = useQuery(portfolioQuery());
  const watcher = useQuery(watcherStatusQuery());

  const [unhideError, setUnhideError] = useState<string | null>(null);
  const unhide = useMutation(settingsSaveMutation(client));
  const onUnhide = (projectId: string) => {
    if (settings.data == null || unhide.isPending) return;
    setUnhideError(null);
    unhide.mutate(
      (latest) => ({ ...latest, hiddenProjectIds: latest.hiddenProjectIds.filter((id) => id !== projectId) }),
      {
        onError: (failure) => {
          console.error('Unhide project failed', failure);
          setUnhideError('Project could not be unhidden. Try again from Settings.');
        },
      },
    );
  };

  const rebuild = useScanRun(rebuildCache);
  const [rebuildConfirmed, setRebuildConfirmed] = useState(false);
  const rebuilding = rebuild.state.status === 'scanning' || rebuild.pending;
  // The confirmation is for one rebuild: it is taken back when the run has ended, whatever came
  // of it, as the clear's is.
  const onRebuild = () => {
    if (!rebuildConfirmed || rebuilding) return;
    void rebuild.run().finally(() => setRebuildConfirmed(false));
  };

  const [clearConfirmed, setClearConfirmed] = useState(false);
  const [clearError, setClearError] = useState<string | null>(null);
  const clear = useMutation({
    mutationFn: clearSessionIndex,
    onSuccess: async () => {
      setClearConfirmed(false);
      await invalidate.afterSessionIndexCleared(client);
    },
    onError: (failure: unknown) => {
      setClearConfirmed(false);
      setClearError(clearIndexErrorText(failure));
    },
  });
  const onClear = useCallback(() => {
    if (!clearConfirmed || clear.isPending) return;
    setClearError(null);
    clear.mutate();
  }, [clear, clearConfirmed]);

  return (
    <div className="page-stack settings-page">
      <header className="app-header">
        <div>
          <h1>Settings</h1>
          <p>Routine controls first; destructive maintenance stays separated.</p>
        </div>
      </header>

      <div className="settings-grid">
        <div className="settings-primary">
          <SettingsForm title="Scan roots" />
        </div>
        <aside className="settings-support" aria-label="Status and visibility settings">
          <WatcherStatusPanel status={watcher.data} isLoading={watcher.isLoading} isError={watcher.isError} />
          <HiddenProjectsPanel
            error={unhideError}
            projects={portfolio.data?.hiddenProjects ?? []}
            onUnhide={onUnhide}
            unhiding={unhide.isPending}
          />
          <UpdatePanel />
        </aside>
      </div>

      <div className="settings-maintenance-grid">
        <ScanStatusPanel state={rebuild.state} />
        <RebuildCachePanel
          confirmed={rebuildConfirmed}
          rebuilding={rebuilding}
          onConfirmedChange={setRebuildConfirmed}
          onRebuild={onRebuild}
        />
        <SessionIndexPanel
          error={clearError}
          confirmed={clearConfirmed}
          clearing={clear.isPending}
          onClear={onClear}
          onConfirmedChange={setClearConfirmed}
        />
      </div>
    </div>
  );
}
