import { describe, expect, test } from 'vitest';
import { breakablePieces } from '@/components/ui/breakable-text';
import { numberLocale, shownName } from '../format';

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

describe('shownName', () => {
  test.each([
    ['SAP samples  cap agentic engineered', 'SAP samples cap agentic engineered'],
    ['  tabs\tand\nnew lines  ', 'tabs and new lines'],
    ['parthspatel__glyph', 'parthspatel__glyph'],
    // Direction controls of a folder name are left out: an override, an isolate left open, marks.
    ['report\u202etxt.exe', 'reporttxt.exe'],
    ['\u2067left open', 'left open'],
    ['a\u200fb\u200ec\u061cd\u202ae\u202cf', 'abcdef'],
    // Letters of a right-to-left script stay.
    ['\u05e9\u05dc\u05d5\u05dd app', '\u05e9\u05dc\u05d5\u05dd app'],
  ])('%j is shown as %j', (name, shown) => {
    expect(shownName(name)).toBe(shown);
  });
});

describe('breakablePieces', () => {
  test.each([
    ['parthspatel__glyph', ['parthspatel__', 'glyph']],
    ['/home/dev/Documents/rust-mcp-sdk', ['/', 'home/', 'dev/', 'Documents/', 'rust-', 'mcp-', 'sdk']],
    ['plain', ['plain']],
    ['ends-with-', ['ends-', 'with-']],
    ['', ['']],
  ])('%j breaks after its separators', (text, pieces) => {
    expect(breakablePieces(text)).toEqual(pieces);
    expect(breakablePieces(text).join('')).toBe(text);
  });
});
