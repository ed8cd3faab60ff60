#!/usr/bin/env bash
# Desktop-host tests on a private X server: the host's own tests, then the real program
# (start-up, --autostart without a tray, a broken data folder) and an end-to-end run through
# WebKitWebDriver. usage: run_desktop_tests.sh BUILD_DIR
set -uo pipefail
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM="$BUILD/kelpa-dashboard"
WORK=$(mktemp -d /tmp/kelpa-desktop-test.XXXXXX)
XVFB_PID=""
APP_PID=""
failures=0

cleanup() {
  [[ -n "$APP_PID" ]] && kill "$APP_PID" 2>/dev/null
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A display number nobody uses.
for n in $(seq 91 160); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then DISPLAY_NUM=$n; break; fi
done
Xvfb ":$DISPLAY_NUM" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$DISPLAY_NUM ]] && break; sleep 0.1; done
export DISPLAY=":$DISPLAY_NUM"

# Each run gets its own home, data and cache folders.
fresh_home() {
  local dir="$WORK/$1"
  mkdir -p "$dir/home" "$dir/data" "$dir/cache"
  export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" XDG_CONFIG_HOME="$dir/home/.config"
}

# Prints the id of the program's mapped 1100x760 "KELPA Dashboard" window, if any.
main_window_id() {
  xwininfo -root -tree 2>/dev/null | awk '/"KELPA Dashboard"/ && /1100x760/ {print $1}' | while read -r id; do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
  done | head -n1
}

wait_for_window() {
  for _ in $(seq 200); do
    [[ -n "$(main_window_id)" ]] && return 0
    kill -0 "$APP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

stop_app() {
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=""
}

echo "# host tests"
fresh_home host
if "$BUILD/tests/platform_tests"; then pass "platform_tests"; else fail "platform_tests"; fi

echo "# plain start: the window is shown"
fresh_home plain
"$PROGRAM" >"$WORK/plain.out" 2>"$WORK/plain.err" &
APP_PID=$!
if wait_for_window; then pass "window shown at start"; else fail "window shown at start"; cat "$WORK/plain.err"; fi
sleep 1  # let the page paint before the screenshot
import -window root "$BUILD/tests/desktop-window.png" 2>/dev/null && echo "screenshot: $BUILD/tests/desktop-window.png"
stop_app

echo "# the portfolio last drawn: its picture is kept, drawn at once on the next start, then gives way"
fresh_home picture
kept="$XDG_CACHE_HOME/com.vorlane.kelpa-dashboard"
"$PROGRAM" >"$WORK/picture.out" 2>"$WORK/picture.err" &
APP_PID=$!
wait_for_window
# The page hands over its drawing once it has settled, and the window is pictured with it.
picture=""
for _ in $(seq 300); do
  picture=$(ls "$kept"/first-view-*.png 2>/dev/null | head -n1)
  [[ -n $picture && -s "$kept/first-view.json" ]] && break
  sleep 0.1
done
stop_app
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }
if [[ -n $picture ]] && [[ $(png_size "$picture") == 1100x760 ]]; then
  pass "picture of the window kept with the drawing"
else
  fail "picture of the window kept with the drawing ($(ls "$kept" 2>/dev/null | tr '\n' ' '))"
fi
# A picture of one colour in its place shows when it is drawn, and when it has gone.
solid_png() {  # path width height
  python3 - "$@" <<'PY'
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\xff\x00\xff" * w for _ in range(h))
open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
}
marker_on_screen() { import -window root -crop 1x1+550+400 -depth 8 txt:- 2>/dev/null | grep -qi "#FF00FF"; }
# Watches a start: prints "seen" once the marker is on screen and "gone" once it has left again.
watch_marker() {
  "$PROGRAM" >"$WORK/picture2.out" 2>"$WORK/picture2.err" &
  APP_PID=$!
  local seen=0 probes=0
  # From the start until well after the window is up (a picture is drawn in its first frame).
  while ((probes < 60)); do
    if marker_on_screen; then seen=1; echo seen; break; fi
    [[ -n "$(main_window_id)" ]] && probes=$((probes + 1))
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.02
  done
  if ((seen)); then
    for _ in $(seq 300); do marker_on_screen || { echo gone; break; }; sleep 0.05; done
  fi
  stop_app
}
if [[ -n $picture ]]; then
  solid_png "$picture" 1100 760
  outcome=$(watch_marker | tr '\n' ' ')
  if [[ $outcome == "seen gone " ]]; then pass "picture drawn at once, then the live page"; else fail "picture drawn at once, then the live page ($outcome)"; fi
  # Taken in a window of another size, it is not drawn: the page's own first view is.
  picture=$(ls "$kept"/first-view-*.png 2>/dev/null | head -n1)
  solid_png "$picture" 900 600
  outcome=$(watch_marker | tr '\n' ' ')
  if [[ -z $outcome ]]; then pass "picture of another size not drawn"; else fail "picture of another size not drawn ($outcome)"; fi
fi

echo "# --autostart without a tray: the failure is reported and the window shown"
fresh_home autostart
"$PROGRAM" --autostart >"$WORK/auto.out" 2>"$WORK/auto.err" &
APP_PID=$!
if wait_for_window; then pass "window shown after failed tray"; else fail "window shown after failed tray"; fi
if grep -q "^tray setup failed: " "$WORK/auto.err"; then pass "tray failure line"; else fail "tray failure line"; cat "$WORK/auto.err"; fi
stop_app

echo "# --autostart with a tray: waiting with no web view, shown and hidden from the tray"
mkdir -p "$WORK/tray"
if dbus-run-session -- bash "$HERE/tray_without_page.sh" "$BUILD" "$WORK/tray" 2>"$WORK/tray.err"; then
  pass "tray without a page"
else
  fail "tray without a page"; grep -v "^dbus-daemon" "$WORK/tray.err" | tail -n 20
fi

echo "# a data folder that cannot be created ends start-up, said in a window too"
fresh_home broken
touch "$WORK/broken/not-a-folder"
XDG_DATA_HOME="$WORK/broken/not-a-folder" "$PROGRAM" >"$WORK/broken.out" 2>"$WORK/broken.err" &
APP_PID=$!
# The reason stays on screen until the user closes it; here the process is ended instead.
dialog_shown=0
for _ in $(seq 200); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"KELPA Dashboard could not start"'; then dialog_shown=1; break; fi
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
if ((dialog_shown)); then pass "fatal start-up dialog shown"; else fail "fatal start-up dialog shown"; fi
if [[ -z "$(main_window_id)" ]]; then pass "no main window beside the dialog"; else fail "no main window beside the dialog"; fi
kill "$APP_PID" 2>/dev/null
wait "$APP_PID"
status=$?
APP_PID=""
if [[ $status -ne 0 ]]; then pass "non-zero exit ($status)"; else fail "non-zero exit"; fi
if grep -q "^Failed to setup app: error encountered during setup hook: " "$WORK/broken.err"; then
  pass "fatal setup text"
else
  fail "fatal setup text"; cat "$WORK/broken.err"
fi
if [[ -z "$(main_window_id)" ]]; then pass "no window left"; else fail "no window left"; fi

echo "# a second start on the same home and session bus hands over to the first and ends"
fresh_home unique
export -f main_window_id
# Prints the checks' outcomes, one "ok"/"FAIL" line each.
dbus-run-session -- bash -c '
  PROGRAM=$1; OUT=$2
  check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fi; }
  "$PROGRAM" >"$OUT/first.out" 2>"$OUT/first.err" &
  first=$!
  for _ in $(seq 200); do [[ -n "$(main_window_id)" ]] && break; sleep 0.1; done
  check "first start shows its window" "[[ -n \"\$(main_window_id)\" ]]"
  timeout 60 "$PROGRAM" >"$OUT/second.out" 2>"$OUT/second.err"
  second=$?
  check "second start ends at once with status 0 ($second)" "[[ $second -eq 0 ]]"
  check "second start says it handed over" "grep -q \"already running; its window was brought forward\" \"$OUT/second.err\""
  check "first start still runs" "kill -0 $first 2>/dev/null"
  windows=$(xwininfo -root -tree 2>/dev/null | grep -c "\"KELPA Dashboard\".*1100x760")
  check "one window only ($windows)" "[[ $windows -eq 1 ]]"
  # Another data folder is another program: it runs beside the first.
  XDG_DATA_HOME="$OUT/other-data" "$PROGRAM" >"$OUT/other.out" 2>"$OUT/other.err" &
  other=$!
  for _ in $(seq 200); do
    [[ $(xwininfo -root -tree 2>/dev/null | grep -c "\"KELPA Dashboard\".*1100x760") -ge 2 ]] && break
    kill -0 $other 2>/dev/null || break
    sleep 0.1
  done
  check "a start on another data folder runs beside it" "kill -0 $other 2>/dev/null"
  kill $first $other 2>/dev/null
  wait $first $other 2>/dev/null
' _ "$PROGRAM" "$WORK/unique" >"$WORK/unique.log" 2>&1
cat "$WORK/unique.log"
if grep -q "^ok   first start" "$WORK/unique.log" && ! grep -q "^FAIL" "$WORK/unique.log"; then
  pass "second start hands over"
else
  fail "second start hands over"; cat "$WORK/unique/first.err" "$WORK/unique/second.err" 2>/dev/null
fi

echo "# a sanitizer build's program reported nothing"
reports=$(grep -l "Sanitizer" "$WORK"/*.err 2>/dev/null)
if [[ -z "$reports" ]]; then
  pass "no sanitizer report"
else
  fail "sanitizer report in $reports"; head -n 60 $reports
fi

echo "# end to end through WebKitWebDriver"
fresh_home e2e
if python3 "$HERE/webdriver_e2e.py" "$PROGRAM"; then pass "webdriver end-to-end"; else fail "webdriver end-to-end"; fi

if ((failures)); then
  echo "$failures desktop check(s) failed"
  exit 1
fi
echo "all desktop checks passed"
