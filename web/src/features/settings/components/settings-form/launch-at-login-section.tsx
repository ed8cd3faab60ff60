import { Checkbox } from '@/components/ui/checkbox';
import type { SettingsDraft } from '../../hooks/use-settings-draft';

export function LaunchAtLoginSection({ draft }: { draft: Pick<SettingsDraft, 'launchAtLogin' | 'setLaunchAtLogin'> }) {
  const { launchAtLogin, setLaunchAtLogin } = draft;
  return (
    <div>
      <label className="choice-row">
        <Checkbox checked={launchAtLogin} onCheckedChange={(checked) => setLaunchAtLogin(checked === true)} />
        Launch on login
      </label>
      <p className="label-text">
        {launchAtLogin
          ? 'On. At next sign-in, KELPA Dashboard starts in the tray without opening the window.'
          : 'Off by default. Enable this to keep the tray dashboard available after sign-in.'}
      </p>
    </div>
  );
}
