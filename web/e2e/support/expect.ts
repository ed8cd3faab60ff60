// Retrying checks for the end-to-end tests: each reads the page again until what it reads
// matches, so a check never races the render that follows an action.

import type { Locator } from 'playwright-core';
import { expect, type Assertion } from 'vitest';

const TIMEOUT_MS = 15_000;
const POLL_MS = 50;

/**
 * Reads `read()` until `check` passes on its value (a vitest assertion inside `check` counts as
 * failing), then returns the value; after the timeout the last failure is thrown.
 */
export async function eventually<T>(read: () => Promise<T>, check: (value: T) => void, timeoutMs = TIMEOUT_MS): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let value: T;
    try {
      value = await read();
      check(value);
      return value;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}

/** Waits until the value equals `expected` (deep equality). */
export const eventuallyEqual = <T>(read: () => Promise<T>, expected: T, timeoutMs?: number) =>
  eventually(read, (value) => expect(value).toEqual(expected), timeoutMs);

/** Waits until the locator's first match shows exactly this text (or matches the pattern). */
export const expectText = (locator: Locator, expected: string | RegExp) =>
  eventually(
    () => locator.first().innerText(),
    (text) => (typeof expected === 'string' ? expect(text.trim()).toBe(expected) : expect(text).toMatch(expected)),
  );

/** Waits until the locator's first match (an input) holds this value. */
export const expectValue = (locator: Locator, expected: string) => eventuallyEqual(() => locator.first().inputValue(), expected);

/** Waits until the locator matches this many elements. */
export const expectCount = (locator: Locator, expected: number) => eventuallyEqual(() => locator.count(), expected);

type Retrying<T> = {
  [K in keyof Assertion<T>]: Assertion<T>[K] extends (...args: infer A) => unknown ? (...args: A) => Promise<void> : never;
} & { not: Retrying<T> };

/**
 * `expect` for a value read from the page, retried until the assertion holds:
 * `await until(() => rows.count()).toBe(12)`. Any matcher of `expect` can follow, and `.not`.
 */
export function until<T>(read: () => Promise<T>, timeoutMs?: number): Retrying<T> {
  const build = (negate: boolean): Retrying<T> =>
    new Proxy({} as Retrying<T>, {
      get(_target, name) {
        if (name === 'not') return build(!negate);
        if (name === 'then') return undefined;
        return (...args: unknown[]) =>
          eventually(
            read,
            (value) => {
              const assertion = negate ? expect(value).not : expect(value);
              (assertion as unknown as Record<string | symbol, (...a: unknown[]) => void>)[name]!(...args);
            },
            timeoutMs,
          ).then(() => undefined);
      },
    });
  return build(false);
}
