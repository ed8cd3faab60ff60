import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { CircleCheck, FolderOpen, PanelTop, Plus, Save, X } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { RadioGroup, RadioGroupItem } from '@/components/ui/radio-group';
import { portfolioQuery, settingsQuery } from '@/lib/queries';
import { settingsSaveMutation } from '@/lib/settings-mutation';
import type { TrayBarSort } from '@/lib/types';
import {
  addRootRow,
  barCountFromText,
  DEFAULT_SCAN_ROOT,
  DEFAULT_SETTINGS,
  INVALID_ROOT_TEXT,
  readInvalidScanRootError,
  removeRootRow,
  setTrayShown,
  settingsInputFromForm,
  settingsSaveErrorText,
  TRAY_BAR_MAX,
  TRAY_BAR_MIN,
  TRAY_SORT_OPTIONS,
} from '../lib/settings-form';

const rootLabel = (index: number) => (index === 0 ? 'Default scan root' : `Scan root ${index + 1}`);

/** Scan roots, launch at login and the tray's display, saved together as one record. */
export function SettingsForm({ title }: { title: string }) {
  const client = useQueryClient();
  const settings = useQuery(settingsQuery());
  const portfolio = useQuery(portfolioQuery());
  const save = useMutation(settingsSaveMutation(client));

  const [roots, setRoots] = useState<string[]>(DEFAULT_SETTINGS.scanRoots);
  const [barCount, setBarCount] = useState(DEFAULT_SETTINGS.trayBarMaxProjects);
  const [sort, setSort] = useState<TrayBarSort>(DEFAULT_SETTINGS.trayBarSort);
  const [trayHiddenIds, setTrayHiddenIds] = useState<string[]>(DEFAULT_SETTINGS.trayHiddenProjectIds);
  const [launchAtLogin, setLaunchAtLogin] = useState(DEFAULT_SETTINGS.autostartEnabled);
  const [saved, setSaved] = useState(false);
  const filled = useRef(false);
  const rootsEdited = useRef(false);
  const othersEdited = useRef(false);

  // Fill once from the first stored record; edits made before it arrived are kept.
  useEffect(() => {
    const stored = settings.data;
    if (stored == null || filled.current) return;
    filled.current = true;
    if (!rootsEdited.current) setRoots(stored.scanRoots.length > 0 ? [...stored.scanRoots] : [DEFAULT_SCAN_ROOT]);
    if (!othersEdited.current) {
      setBarCount(stored.trayBarMaxProjects);
      setSort(stored.trayBarSort);
      setTrayHiddenIds([...stored.trayHiddenProjectIds]);
      setLaunchAtLogin(stored.autostartEnabled);
    }
  }, [settings.data]);

  const editRoots = (next: string[]) => {
    rootsEdited.current = true;
    setSaved(false);
    setRoots(next);
  };
  const editOther = (apply: () => void) => {
    othersEdited.current = true;
    setSaved(false);
    apply();
  };

  // Saving waits for the stored record: without it the keys this form does not edit would go
  // out as defaults and wipe, for one, the hidden projects.
  const canSave = settings.data != null && !save.isPending;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSave) return;
    const form = { roots, barCount, sort, trayHiddenIds, launchAtLogin };
    setSaved(false);
    save.mutate((latest) => settingsInputFromForm(latest, form), { onSuccess: () => setSaved(true) });
  };

  const rejectedPath = save.isError ? readInvalidScanRootError(save.error) : null;
  const projects = portfolio.data?.projects ?? [];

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
        <div className="scan-root-list">
          {roots.map((root, index) => (
            <div className="scan-root-row" key={index}>
              <label className="field-label" htmlFor={`scan-root-${index}`}>
                {rootLabel(index)}
              </label>
              <div className="control-row">
                <Input
                  id={`scan-root-${index}`}
                  aria-label={`Scan root ${index + 1}`}
                  value={root}
                  spellCheck={false}
                  onChange={(e) => editRoots(roots.map((r, i) => (i === index ? e.target.value : r)))}
                />
                <Button variant="outline" onClick={() => editRoots(removeRootRow(roots, index))}>
                  <X aria-hidden="true" />
                  Remove Root
                </Button>
              </div>
            </div>
          ))}
        </div>

        <div>
          <label className="choice-row">
            <Checkbox
              checked={launchAtLogin}
              onCheckedChange={(checked) => editOther(() => setLaunchAtLogin(checked === true))}
            />
            Launch on login
          </label>
          <p className="label-text">
            {launchAtLogin
              ? 'On. At next sign-in, KELPA Dashboard starts in the tray without opening the window.'
              : 'Off by default. Enable this to keep the tray dashboard available after sign-in.'}
          </p>
        </div>

        <section className="tray-display" aria-labelledby="tray-display-title">
          <div className="panel-heading">
            <PanelTop size={20} aria-hidden="true" />
            <div>
              <span className="label-text">Menu bar</span>
              <h2 id="tray-display-title">Tray Display</h2>
            </div>
          </div>
          <div className="tray-display-rows">
            <div className="tray-display-row">
              <label className="field-label" htmlFor="tray-bar-max-projects">
                Max tray bars
              </label>
              <Input
                id="tray-bar-max-projects"
                type="number"
                min={TRAY_BAR_MIN}
                max={TRAY_BAR_MAX}
                className="tray-bar-count"
                value={String(barCount)}
                onChange={(e) => editOther(() => setBarCount(barCountFromText(e.target.value)))}
              />
            </div>
            <fieldset className="tray-display-row">
              <legend className="field-label">Sort order</legend>
              <RadioGroup
                className="option-list"
                value={sort}
                onValueChange={(value) => editOther(() => setSort(value as TrayBarSort))}
              >
                {TRAY_SORT_OPTIONS.map((option) => (
                  <label className="choice-row" key={option.value} htmlFor={`tray-bar-sort-${option.value}`}>
                    <RadioGroupItem id={`tray-bar-sort-${option.value}`} value={option.value} />
                    {option.label}
                  </label>
                ))}
              </RadioGroup>
            </fieldset>
            <fieldset className="tray-display-row">
              <legend className="field-label">Projects shown in tray</legend>
              <div className="option-list">
                {projects.map((project) => (
                  <label className="choice-row" key={project.id}>
                    <Checkbox
                      checked={!trayHiddenIds.includes(project.id)}
                      onCheckedChange={(checked) =>
                        editOther(() => setTrayHiddenIds((ids) => setTrayShown(ids, project.id, checked === true)))
                      }
                    />
                    {project.name}
                  </label>
                ))}
              </div>
            </fieldset>
          </div>
        </section>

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
      ) : save.isError ? (
        <div className="scan-root-error" role="alert">
          <p>{settingsSaveErrorText(save.error)}</p>
        </div>
      ) : null}
      {saved && !save.isError ? (
        <p className="settings-saved">
          <CircleCheck size={16} aria-hidden="true" />
          Settings saved
        </p>
      ) : null}
    </section>
  );
}
