#!/usr/bin/env bash
# Front-end checks: type check, unit tests (Vitest + jsdom), build, and end-to-end tests of the
# built bundle in headless Debian Chromium, served on loopback by the tests themselves.
set -euo pipefail

cd "$(dirname "$0")/.."
source scripts/common.sh
cd web

if [[ ! -x /usr/bin/chromium ]]; then
  echo "installing Debian's chromium" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null
fi

# Reinstall only when node_modules is missing or older than the lock file.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi

npm run typecheck
npx vitest run
npm run build
npx vitest run -c vitest.e2e.config.ts
