#!/usr/bin/env bash
# Sets up, builds and runs every test: native unit tests, front-end tests, fuzz smoke runs. As
# the user who runs it (root only installs missing packages, through sudo when needed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
run_as_sudo_user "$@"
scripts/setup.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
if [[ -x scripts/test-web.sh ]]; then scripts/test-web.sh; fi
if [[ -x fuzz/run.sh ]]; then fuzz/run.sh; fi
