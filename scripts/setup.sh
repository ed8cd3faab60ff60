#!/usr/bin/env bash
# Installs what building and testing KELPA Dashboard needs on Debian 12. Only missing packages
# are installed, as root (through sudo when run by a user); npm packages come from
# web/package-lock.json and are installed as the user who runs this.
#   scripts/setup.sh [--packages-only]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libsqlite3-dev nlohmann-json3-dev libsimdjson-dev libyaml-cpp-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libcairo2-dev libpng-dev
  libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev libasio-dev
  libhowardhinnant-date-dev libfmt-dev libssl-dev libgtest-dev libdbusmenu-glib-dev
  xvfb xauth dbus dbus-x11 x11-utils webkit2gtk-driver chromium imagemagick sqlite3 openssl
  dpkg-dev desktop-file-utils appstream
  fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[[ ${1:-} == --packages-only ]] && exit 0

if [[ -f web/package-lock.json ]]; then
  if [[ ! -d web/node_modules || web/package-lock.json -nt web/node_modules/.package-lock.json ]]; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
