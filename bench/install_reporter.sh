#!/usr/bin/env bash
# Installs the native token reporter the first-index benchmark measures against (the npm
# package ccusage 20.0.24, whose native binary comes in @ccusage/ccusage-linux-x64) into
# build/reporter, a folder of the benchmark's own, never among the project's dependencies.
# Prints the binary's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/reporter
bin=$dir/node_modules/@ccusage/ccusage-linux-x64/bin/ccusage
if [[ ! -x $bin ]]; then
  mkdir -p "$dir"
  npm install --prefix "$dir" --no-audit --no-fund --no-save ccusage@20.0.24 >&2
  chmod +x "$bin"  # the package ships it without the execute bit
fi
realpath "$bin"
