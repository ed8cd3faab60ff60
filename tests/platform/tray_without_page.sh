#!/usr/bin/env bash
# The program started at login, waiting in the tray with no web view: the tray item, its
# tooltip, live refresh and the menu work; a click shows the window with a web view, a second
# one hides it and the view and its processes go; "Preferences" shows it again; "Quit" ends it.
# Run on a display and a private session bus (run_desktop_tests.sh does both); it plays the
# panel with bench/sni_watcher.c. usage: tray_without_page.sh BUILD_DIR WORK_DIR
set -uo pipefail
BUILD=$1
WORK=$2
PROGRAM="$BUILD/kelpa-dashboard"
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

mkdir -p "$WORK/home/Documents/alpha/.planning" "$WORK/data" "$WORK/cache"
printf '# Roadmap\n\n- [x] **Phase 1: Start**\n- [ ] **Phase 2: Finish**\n' >"$WORK/home/Documents/alpha/.planning/ROADMAP.md"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/home/.config"

"$BUILD/kelpa-bench-sni-watcher" >"$WORK/items" 2>"$WORK/panel.err" &
PANEL=$!
for _ in $(seq 100); do grep -q ready "$WORK/panel.err" && break; sleep 0.05; done
"$PROGRAM" --autostart --kelpa-release-web-view-after=0 >"$WORK/app.out" 2>"$WORK/app.err" &
APP=$!
cleanup() { kill "$APP" "$PANEL" 2>/dev/null; }
trap cleanup EXIT

# Waits up to 60 s for a command to succeed.
until_true() {
  for _ in $(seq 600); do "$@" && return 0; kill -0 "$APP" 2>/dev/null || return 1; sleep 0.1; done
  return 1
}
item() { grep -- "-$APP-" "$WORK/items" | tail -1; }
web_processes() { pgrep -P "$APP" -f WebKit | wc -l; }
no_web_process() { [[ $(web_processes) -eq 0 ]]; }
has_web_process() { [[ $(web_processes) -gt 0 ]]; }
tooltip() {
  gdbus call --session --dest "$(item)" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null
}
tooltip_says() { tooltip | grep -q "$1"; }
click() {
  gdbus call --session --dest "$(item)" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
}
menu_entry() {  # label: the id of the top-level menu entry with that label
  gdbus call --session --dest "$(item)" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 1 '[]' |
    python3 -c "import re, sys; m = re.search(r\"\\((\\d+), \\{[^}]*'label': <'\" + re.escape(sys.argv[1]) + \"'>\", sys.stdin.read()); print(m.group(1) if m else '')" "$1"
}
choose() {  # label: clicks that menu entry, looking it up again if a refresh renumbered it
  local id
  for _ in 1 2 3 4 5; do
    id=$(menu_entry "$1")
    [[ -n $id ]] && gdbus call --session --dest "$(item)" --object-path /MenuBar \
      --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
window_shown() {
  xwininfo -root -tree 2>/dev/null | awk '/"KELPA Dashboard"/ && /1100x760/ {print $1}' | while read -r id; do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
  done | grep -q .
}
window_hidden() { ! window_shown; }

if until_true item >/dev/null; then pass "tray item registered"; else fail "tray item registered"; cat "$WORK/app.err"; fi
if until_true tooltip_says "1 active projects"; then pass "tooltip"; else fail "tooltip: $(tooltip)"; fi
if window_hidden && no_web_process; then pass "hidden at login with no web process"; else fail "hidden with no web process"; fi

# Live refresh with no page: a new planning folder reaches the tray.
mkdir -p "$HOME/Documents/beta/.planning"
printf '# Roadmap\n\n- [ ] **Phase 1: Begin**\n' >"$HOME/Documents/beta/.planning/ROADMAP.md"
if until_true tooltip_says "2 active projects"; then pass "live refresh without a page"; else fail "live refresh: $(tooltip)"; fi
if no_web_process; then pass "still no web process"; else fail "a web process started while hidden"; fi

click
if until_true window_shown && until_true has_web_process; then pass "a click shows the window with a web view"; else
  fail "shown with a web view"; fi
click
if until_true window_hidden && until_true no_web_process; then pass "hidden again, the web view and its processes gone"; else
  fail "released after hiding ($(web_processes) web processes)"; fi

if choose Preferences && until_true window_shown && until_true has_web_process; then
  pass "Preferences shows the window with a web view again"
else
  fail "Preferences"
fi
if choose Quit; then
  wait "$APP"
  status=$?
  if [[ $status -eq 0 ]]; then pass "Quit ends the program (status 0)"; else fail "Quit: status $status"; fi
else
  fail "Quit"
fi
APP=""
exit $((failures > 0))
