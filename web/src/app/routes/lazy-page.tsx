import { use, type ComponentType } from 'react';

// Only the start page is part of the first bundle; each other page is a chunk of its own,
// fetched once the start page has settled (main.tsx) or when it is opened first. Until then it
// suspends, and the shell's Suspense shows the navigation bar above an empty content area.

/** A page component drawn from a module loaded on demand, and the function that loads it. */
export function lazyPage<M, P extends object>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>) {
  let loaded: M | undefined;
  let loading: Promise<M> | undefined;
  const preload = (): Promise<M> =>
    (loading ??= load().then(
      (module) => (loaded = module),
      (error: unknown) => {
        // Opening the page again tries again.
        loading = undefined;
        throw error;
      },
    ));
  // Once the module is loaded the page renders at once, and always as the same component, so
  // that a page open while its chunk arrives keeps its state.
  function Page(props: P) {
    const Loaded = pick(loaded ?? use(preload()));
    return <Loaded {...props} />;
  }
  return { Page, preload };
}
