#!/usr/bin/env bash
# Quits the desktop program through its tray menu RUNS times (default 100) while a tray refresh
# or a watcher rescan is under way; every run must exit with status 0 and, in a build with
# AddressSanitizer, write no report. Runs on its own X server and session bus.
# usage: quit_stress.sh BUILD_DIR [RUNS]
#   A sanitizer build: cmake -S . -B build-asan -DKELPA_SANITIZE=address (or CMAKE_CXX_FLAGS=
#   -fsanitize=address), then ninja -C build-asan kelpa-dashboard kelpa-quit-stress.
set -uo pipefail
BUILD=$(cd "$1" && pwd)
RUNS=${2:-100}
WORK=$(mktemp -d /tmp/kelpa-quit-stress.XXXXXX)
XVFB_PID=""
cleanup() {
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

for n in $(seq 161 230); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then DISPLAY_NUM=$n; break; fi
done
Xvfb ":$DISPLAY_NUM" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$DISPLAY_NUM ]] && break; sleep 0.1; done
export DISPLAY=":$DISPLAY_NUM"
# Use-after-free and friends are what is looked for; the toolkit's own leaks at exit are not.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"

dbus-run-session -- "$BUILD/tests/kelpa-quit-stress" "$BUILD/kelpa-dashboard" "$RUNS" "$WORK"
status=$?
if ((status != 0)); then
  for f in "$WORK"/run-*.err; do
    grep -q Sanitizer "$f" 2>/dev/null && { echo "== $f"; head -n 60 "$f"; break; }
  done
fi
exit $status
