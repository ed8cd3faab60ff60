import { CheckIcon, ChevronDownIcon } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { formatCount } from '@/lib/format';
import { cn } from '@/lib/utils';

export type SearchSelectOption = { value: string; label: string };

export type SearchSelectProps = {
  /** The trigger's accessible name. */
  label: string;
  value: string;
  /** Offered first and never narrowed away while nothing is typed. */
  allOption: SearchSelectOption;
  options: readonly SearchSelectOption[];
  onValueChange: (value: string) => void;
  disabled?: boolean;
  /** What the options are, for the hints: one and many. */
  noun: { one: string; many: string };
  /** How many options are drawn at most; typing narrows the rest down. */
  limit?: number;
  className?: string;
};

const DEFAULT_LIMIT = 100;

/**
 * A select whose popup starts with a search field: a list of thousands is reached by typing part
 * of a name rather than by scrolling. Only the first matches are drawn.
 */
export function SearchSelect({
  label,
  value,
  allOption,
  options,
  onValueChange,
  disabled = false,
  noun,
  limit = DEFAULT_LIMIT,
  className,
}: SearchSelectProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const id = useId();
  const listId = `${id}-list`;
  const optionId = (index: number) => `${id}-option-${index}`;

  const needle = query.trim().toLocaleLowerCase();
  const matches = useMemo(
    () => (needle === '' ? options : options.filter((option) => option.label.toLocaleLowerCase().includes(needle))),
    [options, needle],
  );
  const shown = useMemo(
    () => (needle === '' ? [allOption, ...matches.slice(0, limit)] : matches.slice(0, limit)),
    [allOption, matches, limit, needle],
  );
  const current = value === allOption.value ? allOption : options.find((option) => option.value === value);

  const openList = () => {
    if (disabled) return;
    setQuery('');
    setActive(Math.max(0, value === allOption.value ? 0 : options.slice(0, limit).findIndex((o) => o.value === value) + 1));
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };
  const choose = (option: SearchSelectOption | undefined) => {
    if (option == null) return;
    close(true);
    if (option.value !== value) onValueChange(option.value);
  };

  // A click anywhere else closes the list without choosing.
  useEffect(() => {
    if (!open) return undefined;
    const away = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', away);
    return () => document.removeEventListener('pointerdown', away);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    list.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [open, active]);

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((index) => Math.min(shown.length - 1, Math.max(0, index + step)));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      choose(shown[active]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
    } else if (event.key === 'Tab') {
      setOpen(false);
    }
  };

  const hint =
    shown.length === 0
      ? `No ${noun.one} matches "${query}"`
      : matches.length > limit
        ? needle === ''
          ? `Type to find one of ${formatCount(options.length)} ${noun.many}`
          : `First ${formatCount(limit)} of ${formatCount(matches.length)} matches: type more to narrow`
        : null;

  return (
    <div ref={root} data-slot="search-select" className={cn('relative', className)}>
      <button
        ref={trigger}
        type="button"
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        data-slot="select-trigger"
        data-size="default"
        className="flex h-9 w-full items-center justify-between gap-2 rounded-md border border-[var(--app-border)] bg-[var(--app-surface)] px-2.5 text-sm whitespace-nowrap text-[var(--app-text)] shadow-xs cursor-pointer disabled:cursor-not-allowed disabled:opacity-50 [&_svg]:pointer-events-none [&_svg]:shrink-0"
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={(event) => {
          if (!open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
            event.preventDefault();
            openList();
          }
        }}
      >
        <span data-slot="select-value" className="min-w-0 truncate" title={current?.label ?? value}>
          {current?.label ?? value}
        </span>
        <ChevronDownIcon className="size-4 opacity-60" aria-hidden="true" />
      </button>
      {open ? (
        <div data-slot="search-select-content" className="absolute top-full left-0 z-50 mt-1 grid w-full min-w-[16rem] gap-1 rounded-md border border-[var(--app-border)] bg-[var(--app-surface)] p-1 text-[var(--app-text)] shadow-md">
          <input
            data-slot="input"
            type="search"
            className="h-8 w-full min-w-0 rounded-sm border border-[var(--app-border)] bg-[var(--app-surface)] px-2 text-sm text-[var(--app-text)] outline-none focus-visible:border-[var(--app-accent)] dark:[color-scheme:dark]"
            aria-label={`Find ${noun.one}`}
            placeholder={`Find ${noun.one}`}
            autoComplete="off"
            spellCheck={false}
            autoFocus
            value={query}
            aria-controls={listId}
            aria-activedescendant={shown[active] ? optionId(active) : undefined}
            onChange={(event) => {
              setQuery(event.target.value);
              setActive(0);
            }}
            onKeyDown={onSearchKey}
          />
          <ul ref={list} id={listId} role="listbox" aria-label={label} className="m-0 max-h-72 list-none overflow-y-auto p-0">
            {shown.map((option, index) => (
              <li
                key={option.value}
                id={optionId(index)}
                role="option"
                data-slot="select-item"
                data-index={index}
                data-active={index === active || undefined}
                aria-selected={option.value === value}
                className="flex w-full cursor-pointer items-center justify-between gap-2 rounded-sm py-1.5 pr-2 pl-2 text-sm select-none data-[active]:bg-[var(--app-surface-raised)]"
                title={option.label}
                // Keeps the search field focused, so the list does not close under the pointer.
                onPointerDown={(event) => event.preventDefault()}
                onPointerMove={() => setActive(index)}
                onClick={() => choose(option)}
              >
                <span className="min-w-0 truncate">{option.label}</span>
                {option.value === value ? <CheckIcon className="size-4 shrink-0 text-[var(--app-control)]" aria-hidden="true" /> : null}
              </li>
            ))}
          </ul>
          {hint != null ? (
            <p className="m-0 px-2 py-1 text-xs text-[var(--app-caption)]" role="status">
              {hint}
            </p>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
