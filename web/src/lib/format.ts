// Number formats in the user's locale.

const countFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 3 });
const compactFormat = new Intl.NumberFormat(undefined, { notation: 'compact', maximumFractionDigits: 1 });

/** Digit grouping, at most three fraction digits; anything but a number passes through. */
export function formatCount(value: number): string;
export function formatCount<T>(value: T): string | T;
export function formatCount<T>(value: T): string | T {
  return typeof value === 'number' ? countFormat.format(value) : value;
}

/** Compact notation (12.3K, 4.5M in English) with at most one fraction digit. */
export function formatCompact(value: number): string {
  return compactFormat.format(value);
}
