import { useEffect, useRef } from 'react';

/**
 * Starts one scan per mount of the page, as soon as both the boot status and the settings are
 * at hand; later refetches never start another.
 */
export function useInitialScan(ready: boolean, runScan: () => void) {
  const started = useRef(false);
  useEffect(() => {
    if (started.current || !ready) return;
    started.current = true;
    runScan();
  }, [ready, runScan]);
}
