// A tiny static server for dist/ that behaves like the desktop host's file service: unknown
// paths fall back to the entry page, and HTML goes out under the same strict CSP.

import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; img-src 'self' asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; script-src 'self'";

async function readCandidate(root: string, path: string): Promise<{ body: Buffer; file: string } | null> {
  const file = normalize(join(root, path));
  if (!file.startsWith(root + sep) && file !== root) return null;
  try {
    return { body: await readFile(file), file };
  } catch {
    return null;
  }
}

export async function startStaticServer(root: string): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer(async (req, res) => {
    let path = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    if (path.length > 1 && path.endsWith('/')) path = path.slice(0, -1);
    const candidates = path === '/' ? ['/index.html'] : [path, `${path}.html`, `${path}/index.html`, '/index.html'];
    for (const candidate of candidates) {
      const found = await readCandidate(root, candidate);
      if (found == null) continue;
      const type = CONTENT_TYPES[extname(found.file)] ?? 'application/octet-stream';
      const headers: Record<string, string> = { 'Content-Type': type, 'Cache-Control': 'no-store' };
      if (type.startsWith('text/html')) headers['Content-Security-Policy'] = CONTENT_SECURITY_POLICY;
      res.writeHead(200, headers);
      res.end(found.body);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (address == null || typeof address === 'string') throw new Error('static server has no port');
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
