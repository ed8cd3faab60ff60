import { useEffect, useRef, useState } from 'react';
import { applicableBound, type BoundPartner, type BoundUnit, type SessionFilters } from '../lib/session-filters';

export type BoundKey = 'durationMinMinutes' | 'durationMaxMinutes' | 'tokensMin' | 'tokensMax';
export const BOUND_KEYS: readonly BoundKey[] = ['durationMinMinutes', 'durationMaxMinutes', 'tokensMin', 'tokensMax'];
export const BOUND_DEBOUNCE_MS = 300;
export const BOUND_UNITS: Record<BoundKey, BoundUnit> = {
  durationMinMinutes: 'minutes',
  durationMaxMinutes: 'minutes',
  tokensMin: 'tokens',
  tokensMax: 'tokens',
};

const PARTNERS: Record<BoundKey, { role: BoundPartner['role']; other: BoundKey }> = {
  durationMinMinutes: { role: 'min', other: 'durationMaxMinutes' },
  durationMaxMinutes: { role: 'max', other: 'durationMinMinutes' },
  tokensMin: { role: 'min', other: 'tokensMax' },
  tokensMax: { role: 'max', other: 'tokensMin' },
};

/** The other end of a bound's range in the filters. */
export function partnerOf(filters: SessionFilters, key: BoundKey): BoundPartner {
  const { role, other } = PARTNERS[key];
  return { role, other: filters[other] };
}

type Texts = Record<BoundKey, string>;

const textsOf = (filters: SessionFilters): Texts =>
  Object.fromEntries(BOUND_KEYS.map((key) => [key, filters[key] == null ? '' : String(filters[key])])) as Texts;

/**
 * The four number fields keep texts of their own and share one timer, so typing a bound does not
 * start a list and a charts query per keystroke. Only the field typed in last is applied, to the
 * filters current when the timer fires; any change of the four bounds resets the texts.
 */
export function useBoundFields(filters: SessionFilters, onChange: (next: SessionFilters) => void) {
  const [texts, setTexts] = useState<Texts>(() => textsOf(filters));
  const timer = useRef<number | undefined>(undefined);
  const latest = useRef({ filters, onChange });
  // The text last applied: when it was refused, the field keeps it (with the reason) after the
  // bounds reset, instead of falling back to an empty field.
  const applied = useRef<{ key: BoundKey; text: string } | null>(null);
  latest.current = { filters, onChange };

  const cancel = () => {
    if (timer.current !== undefined) window.clearTimeout(timer.current);
    timer.current = undefined;
  };

  const { durationMinMinutes, durationMaxMinutes, tokensMin, tokensMax } = filters;
  useEffect(() => {
    cancel();
    const now = latest.current.filters;
    const next = textsOf(now);
    const last = applied.current;
    applied.current = null;
    if (last != null && now[last.key] == null && applicableBound(last.text, BOUND_UNITS[last.key], partnerOf(now, last.key)) == null) {
      next[last.key] = last.text;
    }
    setTexts(next);
  }, [durationMinMinutes, durationMaxMinutes, tokensMin, tokensMax]);

  useEffect(() => cancel, []);

  const type = (key: BoundKey, text: string) => {
    setTexts((current) => ({ ...current, [key]: text }));
    cancel();
    timer.current = window.setTimeout(() => {
      timer.current = undefined;
      const { filters: now, onChange: apply } = latest.current;
      // A text that is not a usable bound, or one past the other end of its range, leaves no
      // bound; the field says why.
      applied.current = { key, text };
      apply({ ...now, [key]: applicableBound(text, BOUND_UNITS[key], partnerOf(now, key)), page: 1 });
    }, BOUND_DEBOUNCE_MS);
  };

  return { texts, type };
}
