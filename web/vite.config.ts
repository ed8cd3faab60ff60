import { fileURLToPath, URL } from 'node:url';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

// Library chunks, earlier ones first: a group also takes the modules its own depend on unless an
// earlier group has them, so React stays out of the chart library's chunk, which only the pages
// with charts load. The start page needs only the button primitives and icons of the component
// kit; the rest of it (selects, tabs, check boxes and what they bring) goes with the pages that
// use it, out of the first bundle.
const libraryChunks: [string, RegExp][] = [
  ['react', /node_modules\/(react|react-dom|scheduler)\//],
  ['router-query', /node_modules\/(react-router|@tanstack|cookie|set-cookie-parser)\//],
  ['charts', /node_modules\/(recharts|d3-[^/]+|victory-vendor|internmap|decimal\.js-light|es-toolkit|eventemitter3|immer|reselect|redux|@reduxjs|react-redux|use-sync-external-store|tiny-invariant|react-is)\//],
  ['ui', /node_modules\/(@radix-ui\/react-(slot|compose-refs)|lucide-react|class-variance-authority|clsx|tailwind-merge)\//],
  ['ui-controls', /node_modules\/(@radix-ui|@floating-ui|react-remove-scroll[^/]*|react-style-singleton|use-callback-ref|use-sidecar|aria-hidden|get-nonce|detect-node-es|tslib)\//],
];

export default defineConfig({
  // Absolute asset paths: a reload on a nested route such as /project/{id} must still find /assets.
  base: '/',
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: {
      '@': fileURLToPath(new URL('./src', import.meta.url)),
      '@geist-files': fileURLToPath(new URL('./node_modules/@fontsource-variable/geist/files', import.meta.url)),
    },
  },
  build: {
    outDir: 'dist',
    // The page runs under a CSP without data: sources, so nothing may be inlined as a data URL.
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: libraryChunks.map(([name, test], i) => ({ name, test, priority: libraryChunks.length - i })),
        },
      },
    },
  },
  experimental: {
    // The style sheet reaches its fonts relative to itself ("./geist-….woff2").
    renderBuiltUrl: (_filename: string, { hostType }: { hostType: string }) =>
      hostType === 'css' ? { relative: true } : undefined,
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/testing/setup-tests.ts'],
    restoreMocks: true,
    // Generous limits: CI machines may be busy building the native side at the same time.
    testTimeout: 30_000,
  },
});
