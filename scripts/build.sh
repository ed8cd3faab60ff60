#!/usr/bin/env bash
# Configures and builds everything into build/, with the strict warning set and every warning
# an error (KELPA_WERROR), as CI builds it: what Debian 12's GCC warns about stops the build.
# KELPA_WERROR=OFF scripts/build.sh builds with warnings left as warnings, for a newer compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELPA_WERROR="${KELPA_WERROR:-ON}" >/dev/null
ninja -C build
