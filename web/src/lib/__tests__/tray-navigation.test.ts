import { describe, expect, it, test } from 'vitest';
import { isTrayRoute, navigateToTrayRoute, trayRouteOf } from '../tray-navigation';

describe('trayRouteOf', () => {
  test.each<[string, unknown, unknown]>([
    ['tagged record', { event: 'trayNavigate', data: { route: '/settings' } }, '/settings'],
    ['plain object', { route: '/' }, '/'],
    ['data without a route', { data: {}, route: '/settings' }, undefined],
    ['bare text', '/settings', undefined],
    ['nothing', undefined, undefined],
    ['null', null, undefined],
  ])('%s', (_name, payload, route) => {
    expect(trayRouteOf(payload)).toBe(route);
  });
});

describe('isTrayRoute', () => {
  test.each<[unknown, boolean]>([
    ['/', true],
    ['/settings', true],
    ['/project/alpha-1a2b3c4d', true],
    ['/sessions', false],
    ['/project/', false],
    ['/project/a/b', false],
    ['/settings/', false],
    ['', false],
    [undefined, false],
    [42, false],
  ])('%j → %s', (route, accepted) => {
    expect(isTrayRoute(route)).toBe(accepted);
  });
});

describe('navigateToTrayRoute', () => {
  it('pushes an accepted route and tells the router through popstate', () => {
    window.history.replaceState(null, '', '/');
    const seen: string[] = [];
    const onPop = () => seen.push(window.location.pathname);
    window.addEventListener('popstate', onPop);
    navigateToTrayRoute('/project/alpha');
    navigateToTrayRoute('/sessions');
    window.removeEventListener('popstate', onPop);
    expect(seen).toEqual(['/project/alpha']);
    expect(window.location.pathname).toBe('/project/alpha');
  });
});
