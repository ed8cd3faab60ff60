import { useQuery } from '@tanstack/react-query';
import { CircleCheck, FolderOpen, Save } from 'lucide-react';
import { useMemo } from 'react';
import { Button } from '@/components/ui/button';
import { watcherStatusQuery } from '@/lib/queries';
import { settingsSaveErrorText } from '../lib/settings-form';
import { missingScanRoots } from '../lib/watcher';
import { useSettingsDraft } from '../hooks/use-settings-draft';
import { LaunchAtLoginSection } from './settings-form/launch-at-login-section';
import { ScanRootsSection } from './settings-form/scan-roots-section';
import { TrayDisplaySection } from './settings-form/tray-display-section';

/** Scan roots, launch at login and the tray's display, saved together as one record. */
export function SettingsForm({ title }: { title: string }) {
  const draft = useSettingsDraft();
  const { canSave, submit, saveError, saved } = draft;
  const watcher = useQuery(watcherStatusQuery());
  const missing = useMemo(() => new Set(missingScanRoots(watcher.data).map((entry) => entry.root)), [watcher.data]);

  return (
    <section className="settings-panel" aria-labelledby="scan-roots-title">
      <div className="panel-heading">
        <FolderOpen size={20} aria-hidden="true" />
        <div>
          <span className="label-text">Default scan root</span>
          <h2 id="scan-roots-title">{title}</h2>
        </div>
      </div>
      <form className="scan-root-form" onSubmit={submit}>
        <ScanRootsSection draft={draft} missing={missing} />
        <LaunchAtLoginSection draft={draft} />
        <TrayDisplaySection draft={draft} />
        {/* The button and what came of the last save stay at the bottom of the window while
            the form is in view, so the outcome shows where the user pressed. The bar keeps its
            height whatever it says, so the button never moves under the pointer. */}
        <div className="settings-actions settings-save-bar">
          <Button type="submit" disabled={!canSave}>
            <Save aria-hidden="true" />
            Save Settings
          </Button>
          <div className="settings-save-outcome" aria-live="polite">
            {saveError != null ? (
              <div className="scan-root-error" role="alert">
                <p title={settingsSaveErrorText(saveError)}>{settingsSaveErrorText(saveError)}</p>
              </div>
            ) : saved ? (
              <p className="settings-saved">
                <CircleCheck size={16} aria-hidden="true" />
                Settings saved
              </p>
            ) : null}
          </div>
        </div>
      </form>
    </section>
  );
}
