#!/usr/bin/env bash
# Sets up, builds and runs every test: native unit tests, front-end tests, fuzz smoke runs. As
# the user who runs it (root only installs missing packages, through sudo when needed). Every
# stage runs even when one before it failed; the exit status is non-zero when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
run_as_sudo_user "$@"
scripts/setup.sh
scripts/build.sh

failed=()
stage() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); fi
}
stage "native tests" ctest --test-dir build --output-on-failure -j"$(nproc)"
if [[ -x scripts/test-web.sh ]]; then stage "web tests" scripts/test-web.sh; fi
if [[ -x fuzz/run.sh ]]; then stage "fuzz runs" fuzz/run.sh; fi

if ((${#failed[@]})); then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: every stage passed"
