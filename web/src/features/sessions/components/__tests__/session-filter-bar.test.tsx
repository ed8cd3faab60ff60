import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, test, vi } from 'vitest';
import { pagingText, SessionTable } from '@/components/sessions/session-table';
import { defaultSessionFilters, type SessionFilters } from '../../lib/session-filters';
import { ActiveFilterChips } from '../active-filter-chips';
import { SessionFilterBar } from '../session-filter-bar';

const base = defaultSessionFilters(undefined);

function renderBar(filters: SessionFilters, onChange = vi.fn()) {
  const view = render(
    <SessionFilterBar filters={filters} projects={[]} onChange={onChange} onDateRangePersist={vi.fn()} />,
  );
  return { onChange, rerender: (next: SessionFilters) => view.rerender(
    <SessionFilterBar filters={next} projects={[]} onChange={onChange} onDateRangePersist={vi.fn()} />,
  ) };
}

// By the field's accessible name: a duration field's label also holds its unit, which the name leaves out.
const field = (caption: string) => screen.getByRole('spinbutton', { name: caption }) as HTMLInputElement;

describe('number fields', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('applies only the field typed in last, 300 ms after the last keystroke', () => {
    const { onChange, rerender } = renderBar(base);
    fireEvent.change(field('Minimum duration'), { target: { value: '5' } });
    act(() => vi.advanceTimersByTime(200));
    fireEvent.change(field('Maximum duration'), { target: { value: '9' } });
    act(() => vi.advanceTimersByTime(299));
    expect(onChange).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onChange).toHaveBeenCalledTimes(1);
    const applied = onChange.mock.calls[0]![0] as SessionFilters;
    expect(applied).toMatchObject({ durationMaxMinutes: 9, page: 1 });
    expect(applied.durationMinMinutes).toBeUndefined();

    // The record's new bounds reset every field to the record's values.
    rerender(applied);
    expect(field('Minimum duration').value).toBe('');
    expect(field('Maximum duration').value).toBe('9');
  });

  it('names the unit of a duration bound in its field, outside its name', () => {
    renderBar(base);
    expect(field('Minimum duration')).toHaveAccessibleDescription('min');
    expect(field('Maximum duration')).toHaveAccessibleDescription('min');
    expect(field('Minimum tokens')).not.toHaveAccessibleDescription();
  });

  it('clears a bound whose text is not a number of at least 0', () => {
    const { onChange } = renderBar({ ...base, tokensMin: 100 });
    expect(field('Minimum tokens').value).toBe('100');
    fireEvent.change(field('Minimum tokens'), { target: { value: '-4' } });
    act(() => vi.advanceTimersByTime(300));
    expect((onChange.mock.calls[0]![0] as SessionFilters).tokensMin).toBeUndefined();
  });

  it('cancels a pending update when the bounds change from outside', () => {
    const { onChange, rerender } = renderBar(base);
    fireEvent.change(field('Minimum tokens'), { target: { value: '7' } });
    rerender({ ...base, tokensMax: 50 });
    act(() => vi.advanceTimersByTime(1000));
    expect(onChange).not.toHaveBeenCalled();
    expect(field('Minimum tokens').value).toBe('');
  });

  it('shows the date fields only for a custom range', () => {
    renderBar(base);
    expect(screen.queryByLabelText('From')).toBeNull();
    renderBar({ ...base, dateRange: 'custom', from: undefined, to: undefined });
    expect(screen.getByLabelText('From')).toHaveValue('');
  });
});

describe('ActiveFilterChips', () => {
  const projects = [{ id: 'alpha-1', name: 'alpha' }];

  it('lists the set filters in order and clears one with its button', () => {
    const onChange = vi.fn();
    const filters: SessionFilters = {
      ...base,
      page: 3,
      source: 'codex',
      projectId: 'ghost-2',
      durationMinMinutes: 0.5,
      tokensMin: 1000,
      tokensMax: 5000,
      unmatchedOnly: true,
    };
    render(<ActiveFilterChips filters={filters} projects={projects} onChange={onChange} onClearAll={vi.fn()} />);
    const row = screen.getByLabelText('Active filters');
    expect([...row.querySelectorAll('.filter-chip')].map((chip) => chip.textContent)).toEqual([
      'Source: Codex',
      'Project: ghost-2',
      'Duration: >= 0.5m',
      'Tokens: 1000-5000',
      'Unmatched only',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove tokens filter' }));
    expect(onChange.mock.calls[0]![0]).toMatchObject({ page: 1, source: 'codex' });
    expect(onChange.mock.calls[0]![0].tokensMin).toBeUndefined();
    expect(onChange.mock.calls[0]![0].tokensMax).toBeUndefined();
  });

  it('keeps its row without a chip, saying so, and offers "Clear all" only beside chips; a fractional token bound has none', () => {
    const { rerender } = render(
      <ActiveFilterChips filters={{ ...base, tokensMin: 1.5 }} projects={projects} onChange={vi.fn()} onClearAll={vi.fn()} />,
    );
    expect(screen.getByLabelText('Active filters')).toHaveTextContent('No filters besides the date range');
    expect(screen.queryByRole('button', { name: 'Clear all' })).toBeNull();
    rerender(<ActiveFilterChips filters={{ ...base, source: 'claude' }} projects={projects} onChange={vi.fn()} onClearAll={vi.fn()} />);
    expect(screen.getByRole('button', { name: 'Clear all' })).not.toHaveClass('bg-destructive');
  });
});

describe('SessionTable', () => {
  const row = { id: 's1', source: 'claude' as const, startedAt: null, durationMs: 125 * 60_000, messageCount: 1234, tokensIn: 5, tokensOut: 6, projectId: null, projectName: null };

  function renderTable(props: Partial<Parameters<typeof SessionTable>[0]> = {}) {
    const onSortChange = vi.fn();
    const onPageChange = vi.fn();
    render(
      <MemoryRouter>
        <SessionTable rows={[row]} total={250} page={1} pageSize={100} sort="startedAt" direction="desc" showProject onSortChange={onSortChange} onPageChange={onPageChange} {...props} />
      </MemoryRouter>,
    );
    return { onSortChange, onPageChange };
  }

  it.each([
    ['Date', 'startedAt', 'desc', ['startedAt', 'asc']],
    ['Date', 'startedAt', 'asc', ['startedAt', 'desc']],
    ['Messages', 'startedAt', 'desc', ['messageCount', 'desc']],
  ] as const)('clicking %s sorted by %s %s asks for %j', (heading, sort, direction, expected) => {
    const { onSortChange } = renderTable({ sort, direction });
    fireEvent.click(screen.getByRole('button', { name: heading }));
    expect(onSortChange).toHaveBeenCalledWith(...expected);
  });

  it('marks the sorted column and pages through the total', () => {
    const { onPageChange } = renderTable({ page: 3 });
    expect(screen.getByRole('columnheader', { name: 'Date' })).toHaveAttribute('aria-sort', 'descending');
    expect(screen.getByRole('columnheader', { name: 'Source' })).toHaveAttribute('aria-sort', 'none');
    expect(screen.getByText('201-201 of 250 · Page 3 of 3')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Next page' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Previous page' }));
    expect(onPageChange).toHaveBeenCalledWith(2);
    expect(screen.getByRole('row', { name: /Unknown Claude 2h 5m 1,234 5 6 Unmatched/ })).toBeInTheDocument();
  });

  it('spans one empty row over all columns', () => {
    renderTable({ rows: [], total: 0 });
    expect(screen.getByText('No sessions match the current filters.')).toHaveAttribute('colspan', '7');
    expect(screen.getByText('No rows · Page 1 of 1')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Previous page' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Next page' })).toBeDisabled();
  });
});

test.each([
  [100, 250, 1, 3, '1-100 of 250 · Page 1 of 3'],
  [50, 250, 3, 3, '201-250 of 250 · Page 3 of 3'],
  [100, 3_000, 12, 30, '1,101-1,200 of 3,000 · Page 12 of 30'],
  // A page past the last one shows no rows and invents no range for them.
  [0, 250, 9, 3, 'None of 250 · Page 9 of 3'],
  [0, 0, 1, 1, 'No rows · Page 1 of 1'],
])('%i rows of %i on page %i of %i read "%s"', (shown, total, page, pages, text) => {
  expect(pagingText(shown, total, page, 100, pages)).toBe(text);
});
