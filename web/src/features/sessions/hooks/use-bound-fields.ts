import { useEffect, useRef, useState } from 'react';
import { boundFromText, type SessionFilters } from '../lib/session-filters';

export type BoundKey = 'durationMinMinutes' | 'durationMaxMinutes' | 'tokensMin' | 'tokensMax';
export const BOUND_KEYS: readonly BoundKey[] = ['durationMinMinutes', 'durationMaxMinutes', 'tokensMin', 'tokensMax'];
export const BOUND_DEBOUNCE_MS = 300;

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
  latest.current = { filters, onChange };

  const cancel = () => {
    if (timer.current !== undefined) window.clearTimeout(timer.current);
    timer.current = undefined;
  };

  const { durationMinMinutes, durationMaxMinutes, tokensMin, tokensMax } = filters;
  useEffect(() => {
    cancel();
    setTexts(textsOf(latest.current.filters));
  }, [durationMinMinutes, durationMaxMinutes, tokensMin, tokensMax]);

  useEffect(() => cancel, []);

  const type = (key: BoundKey, text: string) => {
    setTexts((current) => ({ ...current, [key]: text }));
    cancel();
    timer.current = window.setTimeout(() => {
      timer.current = undefined;
      const { filters: now, onChange: apply } = latest.current;
      apply({ ...now, [key]: boundFromText(text), page: 1 });
    }, BOUND_DEBOUNCE_MS);
  };

  return { texts, type };
}
