import { describe, expect, test } from 'vitest';
import { numberLocale } from '../format';

describe('numberLocale', () => {
  test.each([
    // a locale that groups digits is kept
    ['en-US', 'en-US'],
    ['de-DE', 'de-DE'],
    ['fr-FR', 'fr-FR'],
    // the POSIX locale of LANG=C.UTF-8 groups none: numbers are written as in en-US
    ['en-US-u-va-posix', 'en-US'],
  ])('%s formats numbers as %s', (locale, expected) => {
    expect(numberLocale(locale)).toBe(expected);
  });

  test('the fallback groups thousands', () => {
    expect(new Intl.NumberFormat(numberLocale('en-US-u-va-posix')).format(12899938)).toBe('12,899,938');
  });
});
