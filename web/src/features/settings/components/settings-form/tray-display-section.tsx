import { PanelTop } from 'lucide-react';
import { useRef, useState } from 'react';
import { useWindowedRows } from '@/components/windowing/use-windowed-rows';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { RadioGroup, RadioGroupItem } from '@/components/ui/radio-group';
import { shownName } from '@/lib/format';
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
        <TrayProjectList projects={projects} trayHiddenIds={trayHiddenIds} updateTrayHiddenIds={updateTrayHiddenIds} />
      </div>
    </section>
  );
}

/** From this many projects on, the list has a filter above it. */
const FILTER_FROM = 10;
/** From this many shown, the list scrolls in a box of its own and draws only what is in view. */
const WINDOWED_FROM = 60;
const ROW_ESTIMATE = 30;

type TrayProjectListProps = Pick<TrayDraft, 'trayHiddenIds' | 'updateTrayHiddenIds' | 'projects'>;

/** One check box per portfolio project; ticked when the tray shows it. */
function TrayProjectList({ projects, trayHiddenIds, updateTrayHiddenIds }: TrayProjectListProps) {
  const [filter, setFilter] = useState('');
  const needle = filter.trim().toLowerCase();
  const shown = needle === '' ? projects : projects.filter((project) => project.name.toLowerCase().includes(needle));
  const hidden = new Set(trayHiddenIds);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const windowed = shown.length >= WINDOWED_FROM;
  const { containerRef, first, last, paddingTop, paddingBottom } = useWindowedRows<HTMLDivElement>({
    rowCount: shown.length,
    enabled: windowed,
    estimate: ROW_ESTIMATE,
    overscan: 300,
    scrollBox: boxRef,
  });
  return (
    <fieldset className="tray-display-row">
      <legend className="field-label">Projects shown in tray</legend>
      {projects.length >= FILTER_FROM ? (
        <Input
          type="search"
          className="tray-project-filter"
          aria-label="Filter projects shown in tray"
          placeholder="Filter projects"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
      ) : null}
      <div ref={boxRef} className={windowed ? 'tray-project-scroll' : undefined}>
        <div ref={containerRef} className="option-list" style={windowed ? { paddingTop, paddingBottom } : undefined}>
          {shown.slice(first, last).map((project) => (
            <label className="choice-row" key={project.id}>
              <Checkbox
                checked={!hidden.has(project.id)}
                onCheckedChange={(checked) => updateTrayHiddenIds((ids) => setTrayShown(ids, project.id, checked === true))}
              />
              {shownName(project.name)}
            </label>
          ))}
        </div>
      </div>
      {needle !== '' && shown.length === 0 ? <p className="muted-copy">No project matches "{filter.trim()}"</p> : null}
    </fieldset>
  );
}
