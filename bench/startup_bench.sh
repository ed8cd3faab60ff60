#!/usr/bin/env bash
# Starts the real program under Xvfb on the start-up home (bench/gen_startup_home.sh: 16
# planning folders, 59 sessions) several times and prints, as medians over the runs, where the
# time from the start of the process goes: loading and bootstrap before the window, the web
# process and the entry page, the bundle, the first commands, the scan the portfolio starts,
# and the first paint of the portfolio and of its data, each beside its aim; then the main
# process's resident memory after 10 s idle, beside its aim.
#
# The program must be built with the start-up marks (the plain program has none):
#   cmake -S . -B build -DKELPA_STARTUP_MARKS=ON && ninja -C build kelpa-dashboard-marks
#
#   bench/startup_bench.sh [PROGRAM] [RUNS]     (defaults: build/kelpa-dashboard-marks, 7)
# IDLE_SECONDS (default 10) sets the idle time before memory is read; 0 skips the reading.
# SESSION_BUS=1 runs the program with a session bus of its own, as on a desktop; without one
# GTK and WebKit try to start one through dbus-launch several times while the window is made.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/kelpa-dashboard-marks}")
RUNS=${2:-7}
IDLE=${IDLE_SECONDS:-10}
INVOKE=${INVOKE:-$PWD/build/kelpa-invoke}
[[ -x $PROGRAM ]] || { echo "build $PROGRAM first (see the head of this script)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "install xvfb" >&2; exit 2; }

WORK=$(mktemp -d /tmp/kelpa-startup-bench.XXXXXX)
XVFB_PID=
APP_PID=
BUS_PID=
cleanup() {
  [[ -n $APP_PID ]] && kill "$APP_PID" 2>/dev/null || true
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
  [[ -n $BUS_PID ]] && kill "$BUS_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

bench/gen_startup_home.sh "$WORK/home" "$INVOKE"
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share XDG_CACHE_HOME=$WORK/home/.cache
export XDG_CONFIG_HOME=$WORK/home/.config

DISPLAY_NUMBER=$((100 + RANDOM % 400))
while [[ -e /tmp/.X11-unix/X$DISPLAY_NUMBER || -e /tmp/.X$DISPLAY_NUMBER-lock ]]; do
  DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=:$DISPLAY_NUMBER
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$DISPLAY_NUMBER ]] && break; sleep 0.05; done
if [[ ${SESSION_BUS:-0} == 1 ]]; then
  dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$WORK/bus"
  { read -r DBUS_SESSION_BUS_ADDRESS; read -r BUS_PID; } <"$WORK/bus"
  export DBUS_SESSION_BUS_ADDRESS
else
  unset DBUS_SESSION_BUS_ADDRESS
fi

# One run: start the program, wait for its data on screen, optionally idle and read memory.
run_once() {  # output-file measure-memory
  local out=$1 memory=$2
  local t0; t0=$(date +%s.%N)
  "$PROGRAM" 2>"$out.err" >/dev/null &
  APP_PID=$!
  echo "start $t0" >"$out"
  for _ in $(seq 600); do
    grep -q ' page data-painted' "$out.err" 2>/dev/null && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [[ $memory == yes && $IDLE != 0 ]]; then
    sleep "$IDLE"
    echo "rss_kb $(awk '/^VmRSS/ { print $2 }' "/proc/$APP_PID/status")" >>"$out"
    # Proportional and anonymous shares: most of the resident pages are libraries shared with
    # the web processes.
    awk '/^(Rss|Pss|Pss_Anon|Pss_File|Anonymous|Shared_Clean):/ { printf "%s %s ", $1, $2 } END { print "" }' \
      "/proc/$APP_PID/smaps_rollup" | sed 's/^/smaps /' >>"$out"
    local kids=0
    for child in $(pgrep -P "$APP_PID"); do
      kids=$((kids + $(awk '/^VmRSS/ { print $2 }' "/proc/$child/status")))
    done
    echo "children_rss_kb $kids" >>"$out"
  fi
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  grep '^startup-mark ' "$out.err" >>"$out" || true
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)   runs: $RUNS"
run_once "$WORK/warmup" no  # fills WebKit's caches once, as any earlier start would have
for i in $(seq "$RUNS"); do
  run_once "$WORK/run$i" "$([[ $i == 1 ]] && echo yes || echo no)"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "$RUNS" <<'EOF'
import statistics, sys

work, runs = sys.argv[1], int(sys.argv[2])
# (label, mark name, detail or None for the first mark of that name, aim in ms or None)
ROWS = [
    ("main() entered (exec, libraries)", "main", None, None),
    ("application context built", "context-built", None, None),
    ("GTK initialised", "gtk-init", None, None),
    ("window and web view created", "window-created", None, None),
    ("bootstrap finished", "bootstrap-done", None, None),
    ("window shown", "window-shown", None, None),
    ("window mapped", "window-mapped", None, None),
    ("entry page requested", "asset-requested", None, None),
    ("last asset served", "asset-served", "last", None),
    ("page load committed", "load-changed", "committed", None),
    ("page script started", "page", "script-start", None),
    ("DOM content loaded (bundle parsed)", "page", "dom-content-loaded", None),
    ("first command called", "command-called", None, None),
    ("get_boot_status answered", "command-answered", "get_boot_status", None),
    ("get_settings answered", "command-answered", "get_settings", None),
    ("get_portfolio answered", "command-answered", "get_portfolio", None),
    ("portfolio in the DOM", "page", "page-in-dom", None),
    ("first contentful paint", "page", "first-contentful-paint", None),
    ("FIRST PAINT of the portfolio", "page", "page-painted", 500),
    ("first project card in the DOM", "page", "cards-in-dom", None),
    ("DATA on screen (first project card)", "page", "data-painted", 800),
    ("scan_projects called", "command-called", "scan_projects", None),
    ("scan_projects answered", "command-answered", "scan_projects", None),
]

per_row = {label: [] for label, *_ in ROWS}
per_run = {label: [None] * runs for label, *_ in ROWS}  # each row's time in each run, or None
rss = []
smaps = {}
children_rss = []
for i in range(1, runs + 1):
    marks = []
    start = None
    for line in open(f"{work}/run{i}"):
        parts = line.split()
        if parts[0] == "start":
            start = float(parts[1])
        elif parts[0] == "rss_kb" and len(parts) > 1:
            rss.append(int(parts[1]) / 1024)
        elif parts[0] == "smaps":
            smaps = {parts[k].rstrip(":"): int(parts[k + 1]) / 1024 for k in range(1, len(parts) - 1, 2)}
        elif parts[0] == "children_rss_kb" and len(parts) > 1:
            children_rss.append(int(parts[1]) / 1024)
        elif parts[0] == "startup-mark":
            marks.append((float(parts[1]), parts[2], parts[3] if len(parts) > 3 else ""))
    for label, name, detail, _ in ROWS:
        hits = [t for t, n, d in marks if n == name and (detail in (None, "last") or d == detail)]
        if hits:
            ms = ((hits[-1] if detail == "last" else hits[0]) - start) * 1000
            per_row[label].append(ms)
            per_run[label][i - 1] = ms

print(f"{'from the start of the process':44s} {'median':>8s} {'min':>7s} {'max':>7s}")
for label, _, _, aim in ROWS:
    v = per_row[label]
    if not v:
        print(f"{label:44s} {'-':>8s}")
        continue
    med = statistics.median(v)
    line = f"{label:44s} {med:7.0f}ms {min(v):6.0f}ms {max(v):6.0f}ms"
    if aim is not None:
        line += f"   aim <= {aim} ms: {'meets' if med <= aim else 'misses'}  ({len(v)}/{runs} runs)"
    print(line)
# Where the time goes: each phase from the mark that opens it to the mark that closes it.
PHASES = [
    ("exec and libraries, to main()", None, "main() entered (exec, libraries)"),
    ("context before GTK", "main() entered (exec, libraries)", "application context built"),
    ("GTK initialisation", "application context built", "GTK initialised"),
    ("window and web view creation", "GTK initialised", "window and web view created"),
    ("bootstrap before the window is shown", "window and web view created", "bootstrap finished"),
    ("web process start, to the entry page", "window and web view created", "entry page requested"),
    ("assets served", "entry page requested", "last asset served"),
    ("bundle parse, to DOM content loaded", "last asset served", "DOM content loaded (bundle parsed)"),
    ("first commands, to get_portfolio answered", "first command called", "get_portfolio answered"),
    ("render, get_portfolio to data painted", "get_portfolio answered", "DATA on screen (first project card)"),
    ("the scan the portfolio starts", "scan_projects called", "scan_projects answered"),
]
print()
print(f"{'phase (medians of the per-run durations)':44s} {'median':>8s}")
for label, opening, closing in PHASES:
    spans = []
    opened, closed = per_run.get(opening) if opening else None, per_run.get(closing)
    for i in range(runs):
        end = closed[i] if closed else None
        begin = opened[i] if opened else 0.0
        if end is not None and begin is not None:
            spans.append(end - begin)
    print(f"{label:44s} {statistics.median(spans):7.0f}ms" if spans else f"{label:44s} {'-':>8s}")
if rss:
    print(f"{'main process resident after idle (run 1)':44s} {rss[0]:7.1f}MB   aim <= 80 MB: {'meets' if rss[0] <= 80 else 'misses'}")
if smaps:
    print(f"{'  of which anonymous / file-backed':44s} {smaps['Anonymous']:7.1f}MB / {smaps['Rss'] - smaps['Anonymous']:.1f}MB"
          f" (shared clean {smaps['Shared_Clean']:.1f}MB)")
    print(f"{'  proportional (PSS): anonymous / file-backed':44s} {smaps['Pss']:7.1f}MB = {smaps['Pss_Anon']:.1f}MB / {smaps['Pss_File']:.1f}MB")
if children_rss:
    print(f"{'web and network processes resident (run 1)':44s} {children_rss[0]:7.1f}MB")
EOF
