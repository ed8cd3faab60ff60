import { X } from 'lucide-react';
import { sourceBadgeLabel } from '@/components/sessions/session-format';
import { Button } from '@/components/ui/button';
import { formatBoundRange, sendableBound, type SessionFilters } from '../lib/session-filters';
import type { ProjectOption } from './session-filter-bar';

export type ActiveFilterChipsProps = {
  filters: SessionFilters;
  projects: ProjectOption[];
  onChange: (next: SessionFilters) => void;
  onClearAll: () => void;
};

type Chip = { key: string; text: string; clear: Partial<SessionFilters> };

export function activeChips(filters: SessionFilters, projects: ProjectOption[]): Chip[] {
  const chips: Chip[] = [];
  if (filters.source) {
    chips.push({ key: 'source', text: `Source: ${sourceBadgeLabel(filters.source)}`, clear: { source: undefined } });
  }
  if (filters.projectId) {
    const name = projects.find((p) => p.id === filters.projectId)?.name ?? filters.projectId;
    chips.push({ key: 'project', text: `Project: ${name}`, clear: { projectId: undefined } });
  }
  const duration = formatBoundRange(filters.durationMinMinutes, filters.durationMaxMinutes, 'm');
  if (duration) {
    chips.push({
      key: 'duration',
      text: `Duration: ${duration}`,
      clear: { durationMinMinutes: undefined, durationMaxMinutes: undefined },
    });
  }
  // A token bound that is not a whole number is not sent, so it gets no chip either.
  const tokens = formatBoundRange(sendableBound(filters.tokensMin), sendableBound(filters.tokensMax));
  if (tokens) chips.push({ key: 'tokens', text: `Tokens: ${tokens}`, clear: { tokensMin: undefined, tokensMax: undefined } });
  if (filters.unmatchedOnly) chips.push({ key: 'unmatched', text: 'Unmatched only', clear: { unmatchedOnly: false } });
  return chips;
}

export const NO_CHIPS_TEXT = 'No filters besides the date range';

export function ActiveFilterChips({ filters, projects, onChange, onClearAll }: ActiveFilterChipsProps) {
  const chips = activeChips(filters, projects);
  // The row keeps its height without chips, so adding or removing the first one moves nothing.
  if (chips.length === 0) {
    return (
      <div className="filter-chip-row empty" aria-label="Active filters">
        <span className="filter-chip-none">{NO_CHIPS_TEXT}</span>
      </div>
    );
  }
  return (
    <div className="filter-chip-row" aria-label="Active filters">
      {chips.map((chip) => (
        <span className="filter-chip" key={chip.key}>
          {chip.text}
          <Button
            variant="ghost"
            size="icon-xs"
            aria-label={`Remove ${chip.key} filter`}
            onClick={() => onChange({ ...filters, ...chip.clear, page: 1 })}
          >
            <X size={12} aria-hidden="true" />
          </Button>
        </span>
      ))}
      {/* Clearing the filters loses nothing that cannot be chosen again: the quiet style. */}
      <Button variant="outline" size="xs" onClick={onClearAll}>
        Clear all
      </Button>
    </div>
  );
}
