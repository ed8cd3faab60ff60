// Number formats in the user's locale.

// Under LANG=C (or C.UTF-8) the page's locale is the POSIX one, which groups no digits:
// "12899938" is hard to read, so such a locale formats numbers as "en-US" does.
const GROUPING_FALLBACK = 'en-US';

/** The page's locale, or "en-US" when the page's locale writes large numbers without grouping. */
export function numberLocale(locale?: string): string | undefined {
  const probe = new Intl.NumberFormat(locale).format(1234567);
  return /^[0-9]+$/.test(probe) ? GROUPING_FALLBACK : locale;
}

const locale = numberLocale();
const countFormat = new Intl.NumberFormat(locale, { maximumFractionDigits: 3 });
const compactFormat = new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 1 });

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

/** "Phase 3: Search", or "Phase 3" for a phase whose name is empty: never a dangling colon. */
export function phaseTitle(number: string, name: string): string {
  return name ? `Phase ${number}: ${name}` : `Phase ${number}`;
}

export const MILESTONE_COMPLETE_TEXT = 'Milestone complete';
export const PHASE_NOT_AVAILABLE_TEXT = 'Phase not available';

/**
 * The current phase as a project's header and card show it. A finished milestone has no
 * current phase and stands at 100 %: it says so rather than that the phase is unknown.
 */
export function currentPhaseText(project: {
  currentPhaseNumber: string | null;
  currentPhaseName: string | null;
  milestoneProgressPct: number;
}): string {
  const { currentPhaseNumber: number, currentPhaseName: name } = project;
  if (number) return name !== null ? phaseTitle(number, name) : PHASE_NOT_AVAILABLE_TEXT;
  return project.milestoneProgressPct >= 100 ? MILESTONE_COMPLETE_TEXT : PHASE_NOT_AVAILABLE_TEXT;
}

// The marks and controls that set a text's direction by hand (embeddings, overrides, isolates,
// the left-to-right, right-to-left and Arabic letter marks).
const DIRECTION_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

/**
 * A project's name as the pages show it: a folder name whose separators became spaces can hold
 * runs of them ("SAP samples  cap"), which read as a typo. A folder name can also hold controls
 * that turn the direction of what follows ("report\u202Etxt.exe" shows as "reportexe.txt"): they
 * are left out, so a name reads in the order of its letters and never reorders the text around
 * it. The stored name and the id stay as they are; only what is shown changes.
 */
export function shownName(name: string): string {
  return name.replace(DIRECTION_CONTROLS, '').replace(/\s+/g, ' ').trim();
}
