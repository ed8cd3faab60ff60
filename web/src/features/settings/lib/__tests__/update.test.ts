import { describe, expect, it, test } from 'vitest';
import { defaultAnswers } from '@/testing/data';
import { installFixtureBridge, type FixtureAnswer } from '@/testing/fixture-bridge';
import {
  checkForUpdate,
  CHECK_FAILED_TEXT,
  installUpdateAndRestart,
  isSignatureError,
  lastCheckText,
  stateFromLastCheck,
  updateView,
  VERIFICATION_FAILED_TEXT,
} from '../update';

const release = { version: '0.2.0', currentVersion: '0.1.8', date: null, body: null };
const bridge = (answers: Record<string, FixtureAnswer>) =>
  installFixtureBridge({ answers: { ...defaultAnswers(), ...answers } });

describe('isSignatureError', () => {
  test.each([
    ['Invalid SIGNATURE for the bundle', true],
    [new Error('certificate Verification failed'), true],
    [{ message: 'minisign: unverified' }, true],
    ['network unreachable', false],
    [{ kind: 'io', message: 'timeout' }, false],
    [null, false],
  ])('%j gives %s', (failure, expected) => {
    expect(isSignatureError(failure)).toBe(expected);
  });
});

describe('checkForUpdate', () => {
  it('answers "unsupported" outside the desktop window without calling anything', async () => {
    expect(await checkForUpdate()).toEqual({ status: 'unsupported' });
  });

  test.each([
    [{ ok: null }, { status: 'up_to_date' }],
    [{ ok: release }, { status: 'available', update: release, version: '0.2.0' }],
    [{ err: 'error sending request: dns failure' }, { status: 'error', message: CHECK_FAILED_TEXT, source: 'check' }],
    [{ err: 'TLS: certificate verify failed' }, { status: 'signature_error', message: VERIFICATION_FAILED_TEXT }],
  ] as [FixtureAnswer, unknown][])('the updater answering %j', async (answer, expected) => {
    bridge({ 'plugin:updater|check': answer });
    expect(await checkForUpdate()).toEqual(expected);
  });
});

describe('installUpdateAndRestart', () => {
  it('installs with a progress channel, then restarts', async () => {
    bridge({ 'plugin:process|restart': { ok: null } });
    await installUpdateAndRestart(release);
    const calls = window.__KELPA_FIXTURE__!.calls.map((call) => call.cmd);
    expect(calls).toEqual(['plugin:updater|download_and_install', 'plugin:process|restart']);
    expect(window.__KELPA_FIXTURE__!.calls[0]!.args).toEqual({ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });
  });

  it('stops at a failed install without restarting, and does nothing without a handle', async () => {
    bridge({ 'plugin:updater|download_and_install': { err: 'signature mismatch' }, 'plugin:process|restart': { ok: null } });
    await expect(installUpdateAndRestart(release)).rejects.toBe('signature mismatch');
    await installUpdateAndRestart(null);
    expect(window.__KELPA_FIXTURE__!.calls.map((call) => call.cmd)).toEqual(['plugin:updater|download_and_install']);
  });
});

describe('updateView', () => {
  const available = { status: 'available', update: release, version: '0.2.0' } as const;
  test.each([
    ['0.1.8', 'Version 0.1.8 -> 0.2.0 is ready. Install it now or keep using this version.'],
    [null, 'Version 0.2.0 is ready. Install it now or keep using this version.'],
  ])('an update with current version %j', (current, message) => {
    expect(updateView(available, current)).toEqual({ title: 'Update available', message, tone: 'available' });
  });

  test.each([
    [{ status: 'error', source: 'install', message: 'x' } as const, 'Installation failed', 'x', 'warning'],
    [{ status: 'error' } as const, 'Update check failed', CHECK_FAILED_TEXT, 'warning'],
    [{ status: 'signature_error' } as const, 'Update verification failed', VERIFICATION_FAILED_TEXT, 'danger'],
  ])('failure state %j', (state, title, message, tone) => {
    expect(updateView(state, '0.1.8')).toEqual({ title, message, tone });
  });
});

describe('stateFromLastCheck', () => {
  const at = new Date(2026, 11, 17, 15, 42).getTime();
  test.each([
    ['no check yet', null, { status: 'not_checked' }],
    ['no newer version', { checkedAt: at, outcome: 'upToDate' as const }, { status: 'up_to_date' }],
    [
      'a newer version',
      { checkedAt: at, outcome: 'available' as const, version: '0.2.0' },
      { status: 'available', version: '0.2.0', update: { version: '0.2.0', currentVersion: '0.1.8' } },
    ],
    ['a failed check', { checkedAt: at, outcome: 'failed' as const, message: 'network down' }, { status: 'error', message: CHECK_FAILED_TEXT, source: 'check' }],
    [
      'a release that could not be verified',
      { checkedAt: at, outcome: 'failed' as const, message: 'invalid signature' },
      { status: 'signature_error', message: VERIFICATION_FAILED_TEXT },
    ],
  ])('%s', (_what, last, state) => {
    expect(stateFromLastCheck(last, '0.1.8')).toEqual(state);
  });

  it('never opens "up to date" without a check that said so', () => {
    expect(updateView(stateFromLastCheck(null, '0.1.8'), '0.1.8').title).toBe('Not checked yet');
  });
});

describe('lastCheckText', () => {
  const at = new Date(2026, 11, 17, 15, 42).getTime();
  test.each([
    [{ checkedAt: at, outcome: 'upToDate' as const }, / · no newer version$/],
    [{ checkedAt: at, outcome: 'available' as const, version: '0.2.0' }, / · version 0\.2\.0 found$/],
    [{ checkedAt: at, outcome: 'failed' as const, message: 'x' }, / · failed$/],
  ])('%j', (last, outcome) => {
    const text = lastCheckText(last)!;
    expect(text).toMatch(/^Last check: .*2026/);
    expect(text).toMatch(outcome);
  });

  it('says nothing before a check', () => {
    expect(lastCheckText(null)).toBeNull();
  });
});
