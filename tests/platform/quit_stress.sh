#!/usr/bin/env bash
# Quits the desktop program through its tray menu RUNS times (default 100) while a tray refresh
# or a watcher rescan is under way; every run must exit with status 0 and, in a build with
# AddressSanitizer, write no report. Runs on its own X server and session bus.
# usage: quit_stress.sh BUILD_DIR [RUNS]
#   A sanitizer build: cmake -S . -B build-asan -DKELPA_SANITIZE=address,undefined, then
#   ninja -C build-asan kelpa-dashboard kelpa-quit-stress.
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
# The options and suppressions the test suite runs with (tests/sanitize/), leaks included.
SUPPRESSIONS=$(cd "$(dirname "$0")/../sanitize" && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-suppressions=$SUPPRESSIONS/ubsan.supp:print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$SUPPRESSIONS/tsan.supp:halt_on_error=1}"
# GTK's accessibility bridge keeps what it allocates until the process ends.
export NO_AT_BRIDGE=1

dbus-run-session -- "$BUILD/tests/kelpa-quit-stress" "$BUILD/kelpa-dashboard" "$RUNS" "$WORK"
status=$?
if ((status != 0)); then
  for f in "$WORK"/run-*.err; do
    grep -qE "Sanitizer|runtime error:" "$f" 2>/dev/null && { echo "== $f"; head -n 60 "$f"; break; }
  done
fi
exit $status
