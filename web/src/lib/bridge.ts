// The page's view of the native bridge that the desktop host injects at document start.

export type BridgeChannel<T = unknown> = {
  id: number;
  onmessage: (message: T) => void;
  toJSON(): string;
  /** Drops the channel from the bridge's table; a host that keeps no table has no such method. */
  release?(): void;
};

export type KelpaBridge = {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: new <T = unknown>() => BridgeChannel<T>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
};

declare global {
  interface Window {
    __KELPA__?: KelpaBridge;
  }
}

/** True inside the desktop window: the host puts `window.__KELPA__` into every page it shows. */
export function isDesktopWindow(): boolean {
  return typeof window !== 'undefined' && window.__KELPA__ != null;
}

/** Throws the failure every command reports outside the desktop window. */
export function requireBridge(what: string): KelpaBridge {
  const bridge = typeof window === 'undefined' ? undefined : window.__KELPA__;
  if (bridge == null) {
    throw new Error(`Cannot invoke ${what}: the desktop bridge is not available in this window`);
  }
  return bridge;
}
