// Route paths of the user interface, in one place.

export const paths = {
  portfolio: { path: '/', href: () => '/' },
  project: { path: '/project/:id', href: (id: string) => `/project/${encodeURIComponent(id)}` },
  sessions: { path: '/sessions', href: () => '/sessions' },
  settings: { path: '/settings', href: () => '/settings' },
} as const;
