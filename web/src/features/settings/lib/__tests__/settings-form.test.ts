import { describe, expect, it, test } from 'vitest';
import { settings } from '@/testing/data';
import {
  addRootRow,
  barCountFromText,
  clampTrayBarCount,
  cleanScanRoots,
  clearIndexErrorText,
  INVALID_ROOT_TEXT,
  readInvalidScanRootError,
  readScanRootRefusal,
  refusedRootRow,
  removeRootRow,
  setTrayShown,
  settingsInputFromForm,
  settingsSaveErrorText,
} from '../settings-form';

describe('scan root rows', () => {
  test.each([
    [['  ~/work  ', '', '   '], ['~/work']],
    [['', ' '], ['~/Documents']],
    [[], ['~/Documents']],
    [['~/a', '~/b'], ['~/a', '~/b']],
  ])('cleanScanRoots(%j) is %j', (input, expected) => {
    expect(cleanScanRoots(input)).toEqual(expected);
  });

  test.each([
    [['~/code', '   '], ['~/code', '']],
    [['', ''], ['~/Documents', '']],
    [[' ~/x '], ['~/x', '']],
  ])('adding to %j gives %j', (input, expected) => {
    expect(addRootRow(input)).toEqual(expected);
  });

  test.each([
    [['whatever'], 0, ['~/Documents']],
    [[''], 0, ['~/Documents']],
    [['~/a', '~/b', '~/c'], 1, ['~/a', '~/c']],
  ])('removing row %#', (input, index, expected) => {
    expect(removeRootRow(input, index)).toEqual(expected);
  });
});

describe('tray bar count', () => {
  test.each([
    [1, 1],
    [16, 16],
    [0, 1],
    [17, 16],
    [-3, 1],
    [7.9, 7],
    [-0.5, 1],
    [255, 16],
    [Number.NaN, 8],
    [Number.POSITIVE_INFINITY, 8],
    [Number.NEGATIVE_INFINITY, 8],
  ])('clampTrayBarCount(%s) is %s', (input, expected) => {
    expect(clampTrayBarCount(input)).toBe(expected);
  });

  test.each([
    ['', 0],
    ['abc', 0],
    ['12', 12],
    ['2.5', 2.5],
  ])('the field text %j stores %s', (text, expected) => {
    expect(barCountFromText(text)).toBe(expected);
  });
});

describe('tray project visibility', () => {
  it('appends a newly hidden id once and removes every occurrence when shown again', () => {
    expect(setTrayShown(['a'], 'b', false)).toEqual(['a', 'b']);
    expect(setTrayShown(['a', 'b'], 'b', false)).toEqual(['a', 'b']);
    expect(setTrayShown(['a', 'gone', 'a'], 'a', true)).toEqual(['gone']);
  });
});

describe('save failures', () => {
  const invalid = { kind: 'invalidScanRoot', message: 'too broad', path: '/home/dev', reason: 'too broad' };

  test.each([
    [invalid, '/home/dev'],
    [{ ...invalid, path: '' }, null],
    [{ kind: 'store', message: 'x', path: '/home/dev' }, null],
    ['invalidScanRoot', null],
    [null, null],
  ])('readInvalidScanRootError(%j) is %j', (failure, expected) => {
    expect(readInvalidScanRootError(failure)).toBe(expected);
  });

  const missing = 'This scan root does not exist.';
  test.each([
    // the native side's own sentence: a missing root is not called too broad
    [{ ...invalid, path: '/srv/gone', message: missing, reason: missing }, { path: '/srv/gone', reason: missing }],
    [{ kind: 'invalidScanRoot', path: '/', message: 'm' }, { path: '/', reason: 'm' }],
    [{ kind: 'invalidScanRoot', path: '/' }, { path: '/', reason: INVALID_ROOT_TEXT }],
    [{ kind: 'store', message: 'x', path: '/' }, null],
  ])('readScanRootRefusal(%j) is %j', (failure, expected) => {
    expect(readScanRootRefusal(failure)).toEqual(expected);
  });

  test.each([
    [['~/Documents', '/srv/gone'], '/srv/gone', 1],
    [['~/Documents', ' /srv/gone/ '], '/srv/gone', 1],
    // the path comes back with "~" expanded; the longest row that ends it wins
    [['~/x', '~/a/x'], '/home/dev/a/x', 1],
    [['~/Documents', '~'], '/home/dev', 1],
    [['~/Documents', '/srv/a/../b'], '/srv/b', -1],
  ])('the refused row of %j for %s is %i', (roots, path, row) => {
    expect(refusedRootRow(roots, path)).toBe(row);
  });

  const outsideDesktop =
    'Settings can only be saved from the KELPA Dashboard desktop app. The browser preview can edit the form, but it cannot persist settings.';
  const noMessage = 'Settings could not be saved. Open the KELPA Dashboard app window and try again.';
  test.each([
    [new Error('Cannot invoke save_settings: the desktop bridge is not available in this window'), outsideDesktop],
    [{ kind: 'io', message: 'window.__KELPA__ is undefined' }, outsideDesktop],
    [
      { kind: 'settings', message: 'Autostart task failed: denied' },
      'Launch on login could not be updated. The setting was not changed; try again from the desktop app.',
    ],
    [{ kind: 'store', message: 'database is locked' }, 'database is locked'],
    [{ kind: 'store', message: '' }, noMessage],
    ['plain text', noMessage],
    [undefined, noMessage],
  ])('settingsSaveErrorText(%j)', (failure, expected) => {
    expect(settingsSaveErrorText(failure)).toBe(expected);
  });

  test.each([
    [{ kind: 'store', message: 'disk I/O error' }, 'disk I/O error'],
    ['Command clear_session_index not allowed by ACL', 'Command clear_session_index not allowed by ACL'],
    [{ kind: 'store', message: '' }, 'Clear session index failed'],
    [42, 'Clear session index failed'],
  ])('clear failure %j reads %j', (failure, expected) => {
    expect(clearIndexErrorText(failure)).toBe(expected);
  });
});

describe('the record a form save sends', () => {
  it('keeps the keys the form does not edit and replaces the five it does', () => {
    const latest = settings({ hiddenProjectIds: ['h1'], globalSessionsDefaultRange: '90d', trayBarSort: 'name' });
    const input = settingsInputFromForm(latest, {
      roots: ['  ~/code ', ''],
      barCount: 40,
      sort: 'progress',
      trayHiddenIds: ['t1'],
      launchAtLogin: true,
    });
    expect(input).toEqual({
      scanRoots: ['~/code'],
      hiddenProjectIds: ['h1'],
      trayHiddenProjectIds: ['t1'],
      autostartEnabled: true,
      trayBarMaxProjects: 16,
      trayBarSort: 'progress',
      globalSessionsDefaultRange: '90d',
    });
  });
});
