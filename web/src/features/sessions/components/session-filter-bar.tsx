import { useMemo } from 'react';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { SearchSelect } from '@/components/ui/search-select';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import type { GlobalSessionsRange } from '@/lib/types';
import { BOUND_UNITS, partnerOf, useBoundFields, type BoundKey } from '../hooks/use-bound-fields';
import { ALL_OPTION, applyDateRange, boundRefusal, type DateRange, type SessionFilters } from '../lib/session-filters';

export type ProjectOption = { id: string; name: string };

export type SessionFilterBarProps = {
  filters: SessionFilters;
  projects: ProjectOption[];
  onChange: (next: SessionFilters) => void;
  onDateRangePersist: (range: GlobalSessionsRange) => void;
};

const DATE_RANGE_OPTIONS: { value: DateRange; label: string }[] = [
  { value: 'today', label: 'Today' },
  { value: '7d', label: 'Last 7 days' },
  { value: '30d', label: 'Last 30 days' },
  { value: '90d', label: 'Last 90 days' },
  { value: 'all', label: 'All' },
  { value: 'custom', label: 'Custom' },
];

const BOUND_FIELDS: { key: BoundKey; caption: string }[] = [
  { key: 'durationMinMinutes', caption: 'Minimum duration' },
  { key: 'durationMaxMinutes', caption: 'Maximum duration' },
  { key: 'tokensMin', caption: 'Minimum tokens' },
  { key: 'tokensMax', caption: 'Maximum tokens' },
];

const isRemembered = (range: DateRange): range is GlobalSessionsRange =>
  range === '7d' || range === '30d' || range === '90d' || range === 'all';

export function SessionFilterBar({ filters, projects, onChange, onDateRangePersist }: SessionFilterBarProps) {
  const { texts, type } = useBoundFields(filters, onChange);
  const change = (patch: Partial<SessionFilters>) => onChange({ ...filters, ...patch, page: 1 });
  const projectOptions = useMemo(() => {
    const options = projects.map((project) => ({ value: project.id, label: project.name }));
    // A project the list does not hold (hidden, or gone) still shows its id.
    const known = filters.projectId == null || projects.some((p) => p.id === filters.projectId);
    return known || !filters.projectId ? options : [...options, { value: filters.projectId, label: filters.projectId }];
  }, [projects, filters.projectId]);

  return (
    <section className="filter-bar" aria-label="Filter sessions">
      <label className="filter-control">
        <span className="field-label">Source</span>
        <Select
          value={filters.source ?? ALL_OPTION}
          onValueChange={(value) => change({ source: value === 'claude' || value === 'codex' ? value : undefined })}
        >
          <SelectTrigger aria-label="Source">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={ALL_OPTION}>All</SelectItem>
            <SelectItem value="claude">Claude</SelectItem>
            <SelectItem value="codex">Codex</SelectItem>
          </SelectContent>
        </Select>
      </label>

      {/* Not a label: the list opens inside it, and a click on an entry would reach the trigger. */}
      <div className="filter-control project-filter">
        <span className="field-label">Project</span>
        <SearchSelect
          label="Project"
          value={filters.projectId ?? ALL_OPTION}
          disabled={filters.unmatchedOnly}
          allOption={{ value: ALL_OPTION, label: 'All' }}
          options={projectOptions}
          noun={{ one: 'project', many: 'projects' }}
          onValueChange={(value) => change({ projectId: value === ALL_OPTION ? undefined : value })}
        />
      </div>

      <label className="filter-control">
        <span className="field-label">Date range</span>
        <Select
          value={filters.dateRange}
          onValueChange={(value) => {
            const range = value as DateRange;
            onChange(applyDateRange(filters, range));
            if (isRemembered(range)) onDateRangePersist(range);
          }}
        >
          <SelectTrigger aria-label="Date range">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {DATE_RANGE_OPTIONS.map((option) => (
              <SelectItem key={option.value} value={option.value}>
                {option.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </label>

      {filters.dateRange === 'custom' ? (
        <>
          <label className="filter-control compact">
            <span className="field-label">From</span>
            <Input type="date" value={filters.from ?? ''} onChange={(e) => change({ from: e.target.value || undefined })} />
          </label>
          <label className="filter-control compact">
            <span className="field-label">To</span>
            <Input type="date" value={filters.to ?? ''} onChange={(e) => change({ to: e.target.value || undefined })} />
          </label>
        </>
      ) : null}

      {BOUND_FIELDS.map(({ key, caption }) => {
        const refusal = boundRefusal(texts[key], BOUND_UNITS[key], partnerOf(filters, key));
        const minutes = BOUND_UNITS[key] === 'minutes';
        const described = [minutes ? `${key}-unit` : null, refusal != null ? `${key}-refusal` : null].filter(Boolean).join(' ');
        const input = (
          <Input
            type="number"
            min="0"
            step={minutes ? 'any' : '1'}
            inputMode={minutes ? 'decimal' : 'numeric'}
            value={texts[key]}
            aria-invalid={refusal != null || undefined}
            aria-describedby={described || undefined}
            onChange={(e) => type(key, e.target.value)}
          />
        );
        return (
          <label className="filter-control compact bound-control" key={key}>
            <span className="field-label">{caption}</span>
            {/* A duration bound is in minutes: the field says so where the number is typed. */}
            {minutes ? (
              <span className="field-with-unit">
                {input}
                {/* Out of the field's name, which stays the caption; its description. */}
                <span className="field-unit" id={`${key}-unit`} aria-hidden="true">
                  min
                </span>
              </span>
            ) : (
              input
            )}
            {refusal != null ? (
              <span className="filter-refusal" id={`${key}-refusal`}>
                {refusal}
              </span>
            ) : null}
          </label>
        );
      })}

      <label className="unmatched-toggle">
        <Checkbox
          checked={filters.unmatchedOnly}
          onCheckedChange={(checked) =>
            change(checked === true ? { unmatchedOnly: true, projectId: undefined } : { unmatchedOnly: false })
          }
        />
        Unmatched only
      </label>
    </section>
  );
}
