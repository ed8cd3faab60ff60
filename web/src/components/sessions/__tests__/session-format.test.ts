import { expect, test } from 'vitest';
import { formatSessionDate, formatSessionDuration, sourceBadgeLabel } from '../session-format';

test.each([
  [null, 'Unknown'],
  [0, '0s'],
  [-5_000, '0s'],
  [42_000, '42s'],
  [59_400, '59s'],
  [59_600, '1m'],
  [90_000, '2m'],
  [59 * 60_000 + 29_000, '59m'],
  [59 * 60_000 + 30_000, '1h'],
  [125 * 60_000, '2h 5m'],
  [24 * 60 * 60_000, '24h'],
])('duration %s ms reads %s', (ms, text) => {
  expect(formatSessionDuration(ms)).toBe(text);
});

test('dates show month, day, hour and minute without the year', () => {
  expect(formatSessionDate(null)).toBe('Unknown');
  const text = formatSessionDate(new Date(2026, 2, 8, 9, 5, 42).getTime());
  expect(text).toMatch(/Mar/);
  expect(text).toMatch(/\b8\b/);
  expect(text).toMatch(/09:05/);
  expect(text).not.toMatch(/2026|42/);
});

test.each([
  ['claude', 'Claude'],
  ['codex', 'Codex'],
  ['other', 'Codex'],
])('source %s reads %s', (source, label) => {
  expect(sourceBadgeLabel(source)).toBe(label);
});
