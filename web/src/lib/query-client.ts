import { QueryClient } from '@tanstack/react-query';

// Deliberately no options: the pages rely on the cache's standard staleness, retry
// (3 times, 1 s / 2 s / 4 s), refetch-on-visibility and 5-minute garbage collection.
export const queryClient = new QueryClient();
