// The session browser's filter record, its URL query form and the command filters made from it.
// Dates are local calendar days ("YYYY-MM-DD"); the URL is the only place the filters live.

import type { AppSettings, GlobalSessionFilters, GlobalSessionsRange, SessionSort, SessionSource, SortDirection } from '@/lib/types';

export type DateRange = 'today' | '7d' | '30d' | '90d' | 'all' | 'custom';

export type SessionFilters = {
  dateRange: DateRange;
  from?: string;
  to?: string;
  source?: SessionSource;
  projectId?: string;
  durationMinMinutes?: number;
  durationMaxMinutes?: number;
  tokensMin?: number;
  tokensMax?: number;
  unmatchedOnly: boolean;
  sort: SessionSort;
  direction: SortDirection;
  page: number;
};

export const GLOBAL_SESSIONS_PAGE_SIZE = 100;
export const ALL_OPTION = '__all__';

const DATE_RANGES: readonly DateRange[] = ['today', '7d', '30d', '90d', 'all', 'custom'];
const PRESET_ORDER: readonly DateRange[] = ['today', '7d', '30d', '90d'];
const SORT_KEYS: readonly SessionSort[] = ['startedAt', 'source', 'durationMs', 'messageCount', 'tokensIn', 'tokensOut', 'tokenTotal'];

/** The largest whole number the commands' 64-bit fields take that a double can hold below 2^63. */
const I64_LIMIT = 2 ** 63;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The moment's local calendar date. */
export function localDateKey(moment: Date): string {
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

function localMidnight(key: string): Date {
  const [y, m, d] = key.split('-').map(Number) as [number, number, number];
  const date = new Date(0);
  date.setFullYear(y, m - 1, d);
  date.setHours(0, 0, 0, 0);
  return date;
}

/** Four-two-two digits naming a real calendar day (a 30th of February is refused). */
export function isValidDateKey(text: string): boolean {
  return /^\d{4}-\d{2}-\d{2}$/.test(text) && localDateKey(localMidnight(text)) === text;
}

function shiftDays(now: Date, days: number): Date {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  d.setDate(d.getDate() + days);
  return d;
}

/** "7d" covers today and the six days before it; "all" and "custom" have no dates. */
export function presetDateBounds(range: DateRange, now: Date = new Date()): { from?: string; to?: string } {
  if (range === 'all' || range === 'custom') return {};
  const n = range === 'today' ? 1 : Number(range.slice(0, -1));
  return { from: localDateKey(shiftDays(now, -(n - 1))), to: localDateKey(now) };
}

export function matchPresetRange(from: string | undefined, to: string | undefined, now: Date = new Date()): DateRange | undefined {
  if (from == null || to == null) return undefined;
  return PRESET_ORDER.find((range) => {
    const bounds = presetDateBounds(range, now);
    return bounds.from === from && bounds.to === to;
  });
}

export function defaultSessionFilters(settings: Pick<AppSettings, 'globalSessionsDefaultRange'> | undefined, now: Date = new Date()): SessionFilters {
  const dateRange: GlobalSessionsRange = settings?.globalSessionsDefaultRange ?? '7d';
  return { dateRange, ...presetDateBounds(dateRange, now), unmatchedOnly: false, sort: 'startedAt', direction: 'desc', page: 1 };
}

/** The range "Custom" starts from when there are no dates to keep: the last 30 days. */
export const CUSTOM_FALLBACK_RANGE = '30d';

/**
 * The filters with another range and page 1. "Custom" keeps the dates of the range shown, so the
 * list keeps its bounds and the date fields show real dates, not placeholders over a list of
 * every session; from "All", which has none, it starts with the last 30 days.
 */
export function applyDateRange(filters: SessionFilters, range: DateRange, now: Date = new Date()): SessionFilters {
  const { from, to, ...rest } = filters;
  const bounds =
    range !== 'custom'
      ? presetDateBounds(range, now)
      : from != null || to != null
        ? { from, to }
        : presetDateBounds(CUSTOM_FALLBACK_RANGE, now);
  return { ...rest, dateRange: range, ...bounds, page: 1 };
}

export type BoundUnit = 'minutes' | 'tokens';

/** The largest bound of each unit that still reaches the commands' 64-bit fields exactly. */
const BOUND_LIMIT: Record<BoundUnit, number> = {
  minutes: Math.floor(Number.MAX_SAFE_INTEGER / 60_000),
  tokens: Number.MAX_SAFE_INTEGER,
};

/**
 * A bound's text, typed or from the URL: a number of at least 0 that the commands can apply,
 * else none (no bound). Token counts are whole; minutes may be fractional, as they become whole
 * milliseconds.
 */
export function boundFromText(text: string | null, unit: BoundUnit = 'minutes'): number | undefined {
  if (text == null || text.trim() === '') return undefined;
  const value = Number(text);
  if (!Number.isFinite(value) || value < 0 || value > BOUND_LIMIT[unit]) return undefined;
  return unit === 'tokens' && !Number.isInteger(value) ? undefined : value;
}

/** The other end of a bound's range, as the filters hold it: a minimum above it is no range. */
export type BoundPartner = { role: 'min' | 'max'; other: number | undefined };

/** Whether a bound and the other end of its range leave some session that can match. */
export function boundFitsPartner(value: number, partner: BoundPartner | undefined): boolean {
  if (partner?.other == null) return true;
  return partner.role === 'min' ? value <= partner.other : value >= partner.other;
}

/** A typed bound that the filters can take: a usable number that keeps its range in order. */
export function applicableBound(text: string, unit: BoundUnit, partner?: BoundPartner): number | undefined {
  const value = boundFromText(text, unit);
  return value != null && boundFitsPartner(value, partner) ? value : undefined;
}

/** Why a typed bound is not applied, or nothing when it is applied (or empty). */
export function boundRefusal(text: string, unit: BoundUnit, partner?: BoundPartner): string | undefined {
  if (text.trim() === '') return undefined;
  const value = boundFromText(text, unit);
  if (value == null) {
    return unit === 'tokens' ? 'Not applied: enter a whole number of 0 or more' : 'Not applied: enter a number of 0 or more';
  }
  if (!boundFitsPartner(value, partner)) return partner!.role === 'min' ? 'Not applied: above the maximum' : 'Not applied: below the minimum';
  return undefined;
}

/** A minimum above its maximum matches nothing: the address keeps the maximum only. */
function orderedPair(min: number | undefined, max: number | undefined): [number | undefined, number | undefined] {
  return min != null && max != null && min > max ? [undefined, max] : [min, max];
}

/** Sorted by name as a person reads a list: case aside, "project 2" before "project 10". */
const nameCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function sortByName<T extends { id: string; name: string }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => nameCollator.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** A page number of the URL: a whole number above 0 that the commands accept exactly, else none. */
function pageFromText(text: string | null): number | undefined {
  if (text == null || text.trim() === '') return undefined;
  const value = Number(text);
  return Number.isSafeInteger(value) && value > 0 ? value : undefined;
}

function readDate(text: string | null): string | undefined {
  return text != null && isValidDateKey(text) ? text : undefined;
}

function readOneOf<T extends string>(text: string | null, allowed: readonly T[]): T | undefined {
  return text != null && (allowed as readonly string[]).includes(text) ? (text as T) : undefined;
}

/** Reads the URL query over the defaults; a refused value counts as absent, silently. */
export function parseSessionFilters(query: URLSearchParams, defaults: SessionFilters, now: Date = new Date()): SessionFilters {
  const range = readOneOf(query.get('range'), DATE_RANGES);
  const from = readDate(query.get('from'));
  const to = readDate(query.get('to'));
  const project = query.get('project');

  let dateRange: DateRange;
  if (range) dateRange = range;
  else if (from != null || to != null) dateRange = matchPresetRange(from, to, now) ?? 'custom';
  else dateRange = defaults.dateRange;

  const preset = range ? presetDateBounds(range, now) : undefined;
  const pickDate = (own: string | undefined, other: string | undefined, fromPreset: string | undefined, fromDefaults: string | undefined) => {
    if (own != null) return own;
    if (other != null) return undefined;
    if (preset) return fromPreset;
    return fromDefaults;
  };

  const [durationMin, durationMax] = orderedPair(boundFromText(query.get('dmin')), boundFromText(query.get('dmax')));
  const [tokensMin, tokensMax] = orderedPair(boundFromText(query.get('tmin'), 'tokens'), boundFromText(query.get('tmax'), 'tokens'));

  const filters: SessionFilters = {
    dateRange,
    from: pickDate(from, to, preset?.from, defaults.from),
    to: pickDate(to, from, preset?.to, defaults.to),
    source: readOneOf(query.get('source'), ['claude', 'codex'] as const),
    projectId: project != null && project.trim() !== '' ? project : undefined,
    durationMinMinutes: durationMin,
    durationMaxMinutes: durationMax,
    tokensMin,
    tokensMax,
    unmatchedOnly: query.get('unmatched') === 'true',
    sort: readOneOf(query.get('sort'), SORT_KEYS) ?? defaults.sort,
    direction: readOneOf(query.get('dir'), ['asc', 'desc'] as const) ?? defaults.direction,
    page: pageFromText(query.get('page')) ?? 1,
  };
  return withoutUndefined(filters);
}

function withoutUndefined<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;
}

/** The query string form, keys in a fixed order; defaults for sort, direction and page are left out. */
export function encodeSessionFilters(filters: SessionFilters): URLSearchParams {
  const query = new URLSearchParams();
  query.set('range', filters.dateRange);
  const texts: [string, string | undefined][] = [
    ['source', filters.source],
    ['project', filters.projectId],
    ['from', filters.from],
    ['to', filters.to],
  ];
  for (const [key, value] of texts) if (value != null && value !== '') query.set(key, value);
  const numbers: [string, number | undefined][] = [
    ['dmin', filters.durationMinMinutes],
    ['dmax', filters.durationMaxMinutes],
    ['tmin', filters.tokensMin],
    ['tmax', filters.tokensMax],
  ];
  for (const [key, value] of numbers) if (value != null && Number.isFinite(value)) query.set(key, String(value));
  if (filters.unmatchedOnly) query.set('unmatched', 'true');
  if (filters.sort !== 'startedAt') query.set('sort', filters.sort);
  if (filters.direction !== 'desc') query.set('dir', filters.direction);
  if (filters.page > 1) query.set('page', String(filters.page));
  return query;
}

/**
 * A bound the commands' 64-bit integer fields accept. Anything else would make both commands
 * refuse every call until the bound is removed, so such a bound is left out as if empty.
 */
export function sendableBound(value: number | undefined): number | undefined {
  return value != null && Number.isInteger(value) && value >= 0 && value < I64_LIMIT ? value : undefined;
}

function minutesToMs(minutes: number | undefined): number | undefined {
  return minutes == null ? undefined : sendableBound(Math.round(minutes * 60_000));
}

/** The `filters` argument of both session commands; members without a value are left out. */
export function toGlobalSessionFilters(filters: SessionFilters): GlobalSessionFilters {
  const out: GlobalSessionFilters = {};
  if (filters.source) out.source = filters.source;
  if (filters.projectId && !filters.unmatchedOnly) out.projectId = filters.projectId;
  if (filters.from) out.startedAfter = localMidnight(filters.from).getTime();
  if (filters.to) {
    const end = localMidnight(filters.to);
    end.setHours(23, 59, 59, 999);
    out.startedBefore = end.getTime();
  }
  const durationMinMs = minutesToMs(filters.durationMinMinutes);
  const durationMaxMs = minutesToMs(filters.durationMaxMinutes);
  const tokensMin = sendableBound(filters.tokensMin);
  const tokensMax = sendableBound(filters.tokensMax);
  if (durationMinMs != null) out.durationMinMs = durationMinMs;
  if (durationMaxMs != null) out.durationMaxMs = durationMaxMs;
  if (tokensMin != null) out.tokensMin = tokensMin;
  if (tokensMax != null) out.tokensMax = tokensMax;
  if (filters.unmatchedOnly) out.unmatchedOnly = true;
  return out;
}

/** "{min}{unit}-{max}{unit}", "<= {max}{unit}" or ">= {min}{unit}"; nothing when neither is set. */
export function formatBoundRange(min: number | undefined, max: number | undefined, unit = ''): string | undefined {
  if (min != null && max != null) return `${min}${unit}-${max}${unit}`;
  if (max != null) return `<= ${max}${unit}`;
  if (min != null) return `>= ${min}${unit}`;
  return undefined;
}
