import { PanelTop } from 'lucide-react';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { RadioGroup, RadioGroupItem } from '@/components/ui/radio-group';
import type { TrayBarSort } from '@/lib/types';
import { barCountFromText, setTrayShown, TRAY_BAR_MAX, TRAY_BAR_MIN, TRAY_SORT_OPTIONS } from '../../lib/settings-form';
import type { SettingsDraft } from '../../hooks/use-settings-draft';

type TrayDraft = Pick<SettingsDraft, 'barCount' | 'setBarCount' | 'sort' | 'setSort' | 'trayHiddenIds' | 'updateTrayHiddenIds' | 'projects'>;

/** The tray's bar count, sort order and which projects it shows. */
export function TrayDisplaySection({ draft }: { draft: TrayDraft }) {
  const { barCount, setBarCount, sort, setSort, trayHiddenIds, updateTrayHiddenIds, projects } = draft;
  return (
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
            onChange={(e) => setBarCount(barCountFromText(e.target.value))}
          />
        </div>
        <fieldset className="tray-display-row">
          <legend className="field-label">Sort order</legend>
          <RadioGroup className="option-list" value={sort} onValueChange={(value) => setSort(value as TrayBarSort)}>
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
                  onCheckedChange={(checked) => updateTrayHiddenIds((ids) => setTrayShown(ids, project.id, checked === true))}
                />
                {project.name}
              </label>
            ))}
          </div>
        </fieldset>
      </div>
    </section>
  );
}
