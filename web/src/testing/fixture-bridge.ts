// A stand-in for the desktop host's bridge, with canned answers. It is installed into jsdom by
// the unit tests and into Chromium, before the page loads, by the end-to-end tests
// (`page.addInitScript(installFixtureBridge, config)`), so `installFixtureBridge` must stay
// self-contained: no imports, no outside variables, plain JSON config.

/** One step of a scripted answer. */
export type FixtureStep =
  | { message: unknown } // sent on the call's "onEvent" channel
  | { hold: string } // waits until `__KELPA_FIXTURE__.release(label)`
  | { ok: unknown } // resolves the call
  | { err: unknown }; // rejects the call with this value

/** `{ ok }` and `{ err }` are shorthands for a one-step script; a call without a final step never settles. */
export type FixtureAnswer = { ok: unknown } | { err: unknown } | { steps: FixtureStep[] };

export type FixtureBridgeConfig = {
  /** Per command: one answer for every call, or a list used call by call (the last one repeats). */
  answers: Record<string, FixtureAnswer | FixtureAnswer[]>;
};

export type FixtureCall = { cmd: string; args: unknown };

/** What a test can reach on `window.__KELPA_FIXTURE__`. */
export type FixtureControl = {
  calls: FixtureCall[];
  callsOf(cmd: string): FixtureCall[];
  /** Sends an application event to every listener of `event`. */
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  /** Progress channels created and not yet released by the page. */
  openChannelCount(): number;
  release(label: string): void;
  setAnswer(cmd: string, answer: FixtureAnswer | FixtureAnswer[]): void;
};

declare global {
  interface Window {
    __KELPA_FIXTURE__?: FixtureControl;
  }
}

export function installFixtureBridge(config: FixtureBridgeConfig): void {
  const answers: Record<string, unknown> = JSON.parse(JSON.stringify(config.answers));
  const callCounts: Record<string, number> = {};
  const listeners: Record<string, ((payload: unknown) => void)[]> = {};
  const holds: Record<string, { released: boolean; waiters: (() => void)[] }> = {};
  const calls: { cmd: string; args: unknown }[] = [];
  let nextChannelId = 1;
  // Channels the page has not released yet, as the host's bridge keeps them.
  const openChannels = new Set<number>();

  function holdFor(label: string) {
    if (!holds[label]) holds[label] = { released: false, waiters: [] };
    return holds[label];
  }

  function nextAnswer(cmd: string): any {
    const entry = answers[cmd];
    if (entry === undefined) return undefined;
    if (!Array.isArray(entry)) return entry;
    const index = callCounts[cmd] ?? 0;
    callCounts[cmd] = index + 1;
    return entry[Math.min(index, entry.length - 1)];
  }

  function tick() {
    return new Promise<void>((resolve) => setTimeout(resolve, 0));
  }

  class Channel {
    id: number;
    onmessage: (message: unknown) => void = () => {};
    constructor() {
      this.id = nextChannelId++;
      openChannels.add(this.id);
    }
    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
    release() {
      openChannels.delete(this.id);
    }
  }

  async function run(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const answer = nextAnswer(cmd);
    if (answer === undefined) throw `Command ${cmd} not found`;
    const steps: any[] = answer.steps ?? [answer];
    const channel = args.onEvent instanceof Channel ? args.onEvent : null;
    for (const step of steps) {
      await tick();
      if ('message' in step) {
        if (channel != null && openChannels.has(channel.id)) channel.onmessage(step.message);
      } else if ('hold' in step) {
        const hold = holdFor(step.hold);
        if (!hold.released) await new Promise<void>((resolve) => hold.waiters.push(resolve));
      } else if ('ok' in step) {
        return step.ok;
      } else if ('err' in step) {
        throw step.err;
      }
    }
    return new Promise(() => {});
  }

  const control = {
    calls,
    callsOf: (cmd: string) => calls.filter((call) => call.cmd === cmd),
    emit(event: string, payload?: unknown) {
      for (const handler of [...(listeners[event] ?? [])]) handler(payload);
    },
    listenerCount: (event: string) => (listeners[event] ?? []).length,
    openChannelCount: () => openChannels.size,
    release(label: string) {
      const hold = holdFor(label);
      hold.released = true;
      for (const wake of hold.waiters.splice(0)) wake();
    },
    setAnswer(cmd: string, answer: unknown) {
      answers[cmd] = JSON.parse(JSON.stringify(answer));
      callCounts[cmd] = 0;
    },
  };

  const bridge = {
    invoke(cmd: string, args: Record<string, unknown> = {}) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      return run(cmd, args);
    },
    Channel,
    listen(event: string, handler: (payload: unknown) => void) {
      (listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {
        const list = listeners[event] ?? [];
        const index = list.indexOf(handler);
        if (index >= 0) list.splice(index, 1);
      });
    },
  };

  (window as any).__KELPA__ = bridge;
  (window as any).__KELPA_FIXTURE__ = control;
}
