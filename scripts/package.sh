#!/usr/bin/env bash
# Builds the Debian package: a release build with the updater off (the package manager brings
# updates) in build-package/, its programs stripped, packaged by CPack. Prints the package's path.
#   scripts/package.sh [CMAKE_ARGS...]   e.g. -DKELPA_PACKAGE_CONTACT="Name <address>"
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
run_as_sudo_user "$@"
scripts/setup.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPA_UPDATER=OFF \
  -DKELPA_BUILD_TESTS=OFF "$@" >/dev/null
ninja -C build-package
# CPack strips the programs it stages (CPACK_STRIP_FILES) and writes the package here.
(cd build-package && cpack -G DEB >/dev/null)
ls -t "$PWD"/build-package/kelpa-dashboard_*.deb | head -n1
