import { CircleCheck, FolderOpen, Plus, Save } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { addRootRow, INVALID_ROOT_TEXT, settingsSaveErrorText } from '../lib/settings-form';
import { useSettingsDraft } from '../hooks/use-settings-draft';
import { LaunchAtLoginSection } from './settings-form/launch-at-login-section';
import { ScanRootsSection } from './settings-form/scan-roots-section';
import { TrayDisplaySection } from './settings-form/tray-display-section';

/** Scan roots, launch at login and the tray's display, saved together as one record. */
export function SettingsForm({ title }: { title: string }) {
  const draft = useSettingsDraft();
  const { roots, editRoots, canSave, submit, rejectedPath, saveError, saved } = draft;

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
        <ScanRootsSection draft={draft} />
        <LaunchAtLoginSection draft={draft} />
        <TrayDisplaySection draft={draft} />
        <div className="settings-actions">
          <Button variant="outline" onClick={() => editRoots(addRootRow(roots))}>
            <Plus aria-hidden="true" />
            Add Root
          </Button>
          <Button type="submit" disabled={!canSave}>
            <Save aria-hidden="true" />
            Save Settings
          </Button>
        </div>
      </form>
      {rejectedPath != null ? (
        <div className="scan-root-error" role="alert">
          <p>{INVALID_ROOT_TEXT}</p>
          <p>Rejected path: {rejectedPath}</p>
        </div>
      ) : saveError != null ? (
        <div className="scan-root-error" role="alert">
          <p>{settingsSaveErrorText(saveError)}</p>
        </div>
      ) : null}
      {saved ? (
        <p className="settings-saved">
          <CircleCheck size={16} aria-hidden="true" />
          Settings saved
        </p>
      ) : null}
    </section>
  );
}
