import { useEffect, useLayoutEffect, useRef } from 'react';
import { useLocation, useNavigationType } from 'react-router';

// How long a restore on back/forward keeps trying while the page is still too short (its
// answers may still be arriving); any input of the user's ends it at once.
const RESTORE_FOR_MS = 2000;

/**
 * A new route starts at the top; back and forward return to where the user was on that entry.
 * Changes of the query alone (the session browser's filters) keep the position.
 */
export function ScrollRestoration() {
  const location = useLocation();
  const navigation = useNavigationType();
  const positions = useRef(new Map<string, number>());
  const current = useRef(location.key);
  const lastPath = useRef(location.pathname);

  useEffect(() => {
    const previous = window.history.scrollRestoration;
    window.history.scrollRestoration = 'manual';
    const remember = () => positions.current.set(current.current, window.scrollY);
    window.addEventListener('scroll', remember, { passive: true });
    return () => {
      window.removeEventListener('scroll', remember);
      window.history.scrollRestoration = previous;
    };
  }, []);

  useLayoutEffect(() => {
    if (current.current === location.key) return;
    current.current = location.key;
    const pathChanged = lastPath.current !== location.pathname;
    lastPath.current = location.pathname;

    if (navigation !== 'POP') {
      if (pathChanged) window.scrollTo(0, 0);
      return;
    }
    const target = positions.current.get(location.key) ?? 0;
    window.scrollTo(0, target);
    if (Math.abs(window.scrollY - target) < 1) return;

    // The page is not tall enough yet: try again whenever it grows, until it is, the time is up
    // or the user scrolls on their own.
    const root = document.documentElement;
    const deadline = performance.now() + RESTORE_FOR_MS;
    const stop = () => {
      observer.disconnect();
      for (const type of ['wheel', 'keydown', 'pointerdown', 'touchstart']) window.removeEventListener(type, stop);
    };
    const observer = new ResizeObserver(() => {
      if (performance.now() > deadline) return stop();
      window.scrollTo(0, target);
      if (Math.abs(window.scrollY - target) < 1) stop();
    });
    observer.observe(document.body);
    observer.observe(root);
    for (const type of ['wheel', 'keydown', 'pointerdown', 'touchstart']) window.addEventListener(type, stop, { passive: true });
    return stop;
  }, [location.key, location.pathname, navigation]);

  return null;
}
