// The tray asks the window to show a page by sending "trayNavigate".

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The route of a "trayNavigate" payload: inside "data" for the tagged form, else its own "route". */
export function trayRouteOf(payload: unknown): unknown {
  if (!isRecord(payload)) return undefined;
  if ('data' in payload) return isRecord(payload.data) ? payload.data.route : undefined;
  return payload.route;
}

/** The tray only ever leads to the portfolio, the settings or one project's page. */
export function isTrayRoute(route: unknown): route is string {
  if (typeof route !== 'string') return false;
  if (route === '/' || route === '/settings') return true;
  const match = /^\/project\/([^/]+)$/.exec(route);
  return match != null;
}

export function navigateToTrayRoute(route: unknown): void {
  if (!isTrayRoute(route)) return;
  window.history.pushState(null, '', route);
  // pushState raises nothing by itself; the router follows the location on "popstate".
  window.dispatchEvent(new PopStateEvent('popstate', { state: null }));
}
