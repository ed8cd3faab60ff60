// Resolves the page's own imports for the import rules: "@/…" is src/, relative paths are files
// with or without their extension. Packages are left unresolved; the rules only look at our files.
const { existsSync, statSync } = require('node:fs');
const path = require('node:path');

const SRC = path.join(__dirname, 'src');
const EXTENSIONS = ['', '.ts', '.tsx', '.js', '.mjs', '/index.ts', '/index.tsx'];

function findFile(base) {
  for (const ext of EXTENSIONS) {
    const candidate = base + ext;
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

exports.interfaceVersion = 2;
exports.resolve = (source, file) => {
  let base = null;
  if (source.startsWith('@/')) base = path.join(SRC, source.slice(2));
  else if (source.startsWith('.')) base = path.resolve(path.dirname(file), source);
  if (base == null) return { found: false };
  const found = findFile(base);
  return found ? { found: true, path: found } : { found: false };
};
