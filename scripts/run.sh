#!/usr/bin/env bash
# Sets up, builds and opens the dashboard, as the user who runs it (root only installs
# missing packages, through sudo when needed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
run_as_sudo_user "$@"
scripts/setup.sh
scripts/build.sh
exec build/kelpa-dashboard "$@"
