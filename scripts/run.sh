#!/usr/bin/env bash
# Sets up, builds and opens the dashboard.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/kelpa-dashboard "$@"
