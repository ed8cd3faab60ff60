#!/usr/bin/env bash
# Starts a bare WebKitGTK window (bench/bare_window.c: one view, one small page from a custom
# URI scheme, the program's rendering environment) and the real program in turn under Xvfb,
# on the start-up home (bench/gen_startup_home.sh: 16 generated planning folders and 59
# sessions, plus the folders of PLANNING_CORPUS when set), several times each, and prints as
# medians where the program's time from the start of the process goes: loading and bootstrap
# before the window, the web process and the entry page, the bundle, the first commands, the
# scan the portfolio starts, the first paint of the portfolio and of its data (the portfolio last
# drawn, which the program keeps and shows first once a run has drawn it: as its picture of the
# window, drawn over the view from the window's first frame, else as the page's inert first view,
# whichever is on screen first) and the moment the live page took over from it. Then the same
# figures beside the bare window's, with the ratios pair by pair, and the resident memory of
# both after 10 s idle, main process alone and with its web and network processes, each
# beside its aim.
#
# The program must be built with the start-up marks (the plain program has none):
#   cmake -S . -B build -DKELPA_STARTUP_MARKS=ON && ninja -C build kelpa-dashboard-marks kelpa-bench-bare-window
#
#   bench/startup_bench.sh [PROGRAM] [RUNS]     (defaults: build/kelpa-dashboard-marks, 7)
# BARE names the bare window (default build/kelpa-bench-bare-window).
# VERSUS=OTHER-PROGRAM starts a second build of the program as well, after each pair (a build
# from before a change, say), and prints its figures after the first one's.
# PLANNING_CORPUS=DIR adds real planning folders to the home (see bench/gen_startup_home.sh).
# IDLE_SECONDS (default 10) sets the idle time before memory is read; 0 skips the reading.
# SESSION_BUS=1 runs both with a session bus of their own, as on a desktop; without one
# GTK and WebKit try to start one through dbus-launch several times while the window is made.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/kelpa-dashboard-marks}")
RUNS=${2:-7}
BARE=$(realpath "${BARE:-build/kelpa-bench-bare-window}")
IDLE=${IDLE_SECONDS:-10}
INVOKE=${INVOKE:-$PWD/build/kelpa-invoke}
VERSUS=${VERSUS:+$(realpath "$VERSUS")}
for binary in "$PROGRAM" "$BARE" $VERSUS; do
  [[ -x $binary ]] || { echo "build $binary first (see the head of this script)" >&2; exit 2; }
done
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

descendants() {  # pid: every process below it (the web and network processes, and theirs)
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# One run: start BINARY, wait for the page mark that ends its start-up, optionally idle and
# read memory, then end it and wait until its web processes are gone too.
run_once() {  # binary output-file final-page-mark measure-memory
  local binary=$1 out=$2 final=$3 memory=$4
  local t0; t0=$(date +%s.%N)
  "$binary" 2>"$out.err" >/dev/null &
  APP_PID=$!
  echo "start $t0" >"$out"
  for _ in $(seq 600); do
    grep -q " page $final\$" "$out.err" 2>/dev/null && break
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
    local kids=0 child
    for child in $(descendants "$APP_PID"); do
      kids=$((kids + $(awk '/^VmRSS/ { print $2 }' "/proc/$child/status" 2>/dev/null || echo 0)))
    done
    echo "children_rss_kb $kids" >>"$out"
  fi
  local children; children=$(descendants "$APP_PID")
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  # The web processes leave once their parent has gone; the next run must not share the
  # machine with them.
  for child in $children; do
    for _ in $(seq 100); do kill -0 "$child" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$child" 2>/dev/null || true
  done
  grep '^startup-mark ' "$out.err" >>"$out" || true
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)   runs: $RUNS of each, in turn"
echo "home: $(find "$HOME/Documents" -mindepth 2 -maxdepth 2 -name .planning | wc -l) planning folders"
# Each fills WebKit's caches once, as any earlier start would have.
run_once "$BARE" "$WORK/bare-warmup" page-painted no
run_once "$PROGRAM" "$WORK/warmup" data-painted no
[[ -n $VERSUS ]] && run_once "$VERSUS" "$WORK/versus-warmup" data-painted no
for i in $(seq "$RUNS"); do
  run_once "$BARE" "$WORK/bare$i" page-painted yes
  run_once "$PROGRAM" "$WORK/run$i" data-painted yes
  [[ -n $VERSUS ]] && run_once "$VERSUS" "$WORK/versus$i" data-painted yes
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "$RUNS" "$PROGRAM" "$VERSUS" <<'EOF'
import statistics, sys

work, runs, program_path, versus_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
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
    ("first view's picture drawn by the program", "first-picture-drawn", None, None),
    ("portfolio in the DOM", "page", "page-in-dom", None),
    ("first contentful paint", "page", "first-contentful-paint", None),
    ("FIRST PAINT of the portfolio", "page", "page-painted", 500),
    ("first project card in the DOM", "page", "cards-in-dom", None),
    ("DATA on screen (first project card)", "page", "data-painted", 800),
    ("live page took over (from the first view)", "page", "live-page", None),
    ("scan_projects called", "command-called", "scan_projects", None),
    ("scan_projects answered", "command-answered", "scan_projects", None),
]
BARE_ROWS = [
    ("main() entered (exec, libraries)", "main", None, None),
    ("GTK initialised", "gtk-init", None, None),
    ("window and web view created", "window-created", None, None),
    ("window mapped", "window-mapped", None, None),
    ("page load committed", "load-changed", "committed", None),
    ("DOM content loaded", "page", "dom-content-loaded", None),
    ("first contentful paint", "page", "first-contentful-paint", None),
    ("PAINT of the page", "page", "page-painted", None),
]


def read_runs(prefix, rows):
    """Each row's time in each run (ms from the start, or None) and each run's memory readings."""
    per_run = {label: [None] * runs for label, *_ in rows}
    memory = []  # per run: {"rss", "children", smaps keys...} in MB
    for i in range(1, runs + 1):
        marks, start, mem = [], None, {}
        for line in open(f"{work}/{prefix}{i}"):
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "start":
                start = float(parts[1])
            elif parts[0] == "rss_kb" and len(parts) > 1:
                mem["rss"] = int(parts[1]) / 1024
            elif parts[0] == "smaps":
                mem.update({parts[k].rstrip(":"): int(parts[k + 1]) / 1024 for k in range(1, len(parts) - 1, 2)})
            elif parts[0] == "children_rss_kb" and len(parts) > 1:
                mem["children"] = int(parts[1]) / 1024
            elif parts[0] == "startup-mark":
                marks.append((float(parts[1]), parts[2], parts[3] if len(parts) > 3 else ""))
        memory.append(mem)
        # The entry page's assets: those served before DOM content loaded; later ones are the
        # chunks fetched once the page has settled.
        loaded = [t for t, n, d in marks if n == "page" and d == "dom-content-loaded"]
        for label, name, detail, _ in rows:
            hits = [t for t, n, d in marks if n == name and (detail in (None, "last") or d == detail)
                    and (detail != "last" or not loaded or t <= loaded[0])]
            if hits:
                per_run[label][i - 1] = ((hits[-1] if detail == "last" else hits[0]) - start) * 1000
    # The program's picture of the portfolio last drawn is its first paint, and its data, when it
    # comes before the page's own.
    picture = per_run.get("first view's picture drawn by the program")
    for label in ("FIRST PAINT of the portfolio", "DATA on screen (first project card)"):
        if picture is not None and label in per_run:
            per_run[label] = [min((t for t in (a, b) if t is not None), default=None)
                              for a, b in zip(per_run[label], picture)]
    return per_run, memory


def print_table(title, rows, per_run):
    print(f"{title:44s} {'median':>8s} {'min':>7s} {'max':>7s}")
    for label, _, _, aim in rows:
        v = [x for x in per_run[label] if x is not None]
        if not v:
            print(f"{label:44s} {'-':>8s}")
            continue
        med = statistics.median(v)
        line = f"{label:44s} {med:7.0f}ms {min(v):6.0f}ms {max(v):6.0f}ms"
        if aim is not None:
            line += f"   aim <= {aim} ms: {'meets' if med <= aim else 'misses'}  ({len(v)}/{runs} runs)"
        print(line)


bare_run, bare_memory = read_runs("bare", BARE_ROWS)
bare_paint = bare_run["PAINT of the page"]
print_table("bare window, from the start of the process", BARE_ROWS, bare_run)

# Where the time goes: each phase from the mark that opens it to the mark that closes it.
PHASES = [
    ("exec and libraries, to main()", None, "main() entered (exec, libraries)"),
    ("context before GTK", "main() entered (exec, libraries)", "application context built"),
    ("GTK initialisation", "application context built", "GTK initialised"),
    ("window and web view creation", "GTK initialised", "window and web view created"),
    ("bootstrap before the window is shown", "window and web view created", "bootstrap finished"),
    ("web process start, to the entry page", "window and web view created", "entry page requested"),
    ("entry page's assets served", "entry page requested", "last asset served"),
    ("modules run, to DOM content loaded", "last asset served", "DOM content loaded (bundle parsed)"),
    ("first commands, to get_portfolio answered", "first command called", "get_portfolio answered"),
    ("render, get_portfolio to data painted", "get_portfolio answered", "DATA on screen (first project card)"),
    ("the scan the portfolio starts", "scan_projects called", "scan_projects answered"),
]


def memory_row(label, bare_memory, memory, key, aim, extra=lambda m: 0.0):
    pairs = [(b[key] + extra(b), p[key] + extra(p)) for b, p in zip(bare_memory, memory) if key in b and key in p]
    if not pairs:
        return
    bare, program = statistics.median(b for b, _ in pairs), statistics.median(p for _, p in pairs)
    diff = statistics.median(p - b for b, p in pairs)
    line = f"{label:44s} {bare:7.1f}MB {program:7.1f}MB {diff:+6.1f}MB"
    if aim is not None:
        line += f"  aim <= +{aim} MB: {'meets' if diff <= aim else 'misses'}"
    print(line)


def report(prefix, path):
    per_run, memory = read_runs(prefix, ROWS)
    print()
    print(f"== {path}")
    print_table("program, from the start of the process", ROWS, per_run)
    print()
    print(f"{'phase (medians of the per-run durations)':44s} {'median':>8s}")
    for label, opening, closing in PHASES:
        spans = []
        for i in range(runs):
            end = per_run[closing][i]
            begin = per_run[opening][i] if opening else 0.0
            if end is not None and begin is not None:
                spans.append(end - begin)
        print(f"{label:44s} {statistics.median(spans):7.0f}ms" if spans else f"{label:44s} {'-':>8s}")

    # Against the bare window: medians of each, and the ratio taken run by run (each program
    # run against the bare run just before it), so that a drift of the machine's speed during
    # the benchmark moves both sides of a ratio alike.
    print()
    print(f"{'program against the bare window':44s} {'bare':>8s} {'program':>8s} {'ratio':>7s}")
    compare = [
        ("window mapped", bare_run["window mapped"], per_run["window mapped"], None),
        ("first contentful paint", bare_run["first contentful paint"], per_run["first contentful paint"], None),
        ("FIRST PAINT (portfolio / bare page)", bare_paint, per_run["FIRST PAINT of the portfolio"], 1.1),
        ("DATA on screen (against the bare page)", bare_paint, per_run["DATA on screen (first project card)"], 1.25),
    ]
    for label, bare, program, aim in compare:
        pairs = [(b, p) for b, p in zip(bare, program) if b is not None and p is not None]
        if not pairs:
            print(f"{label:44s} {'-':>8s}")
            continue
        ratio = statistics.median(p / b for b, p in pairs)
        line = (f"{label:44s} {statistics.median(b for b, _ in pairs):7.0f}ms"
                f" {statistics.median(p for _, p in pairs):7.0f}ms {ratio:6.2f}x")
        if aim is not None:
            line += f"   aim <= {aim:.2f}x: {'meets' if ratio <= aim else 'misses'}"
        print(line)

    if any(memory):
        print()
        print(f"{'resident after idle (medians of the runs)':44s} {'bare':>8s} {'program':>8s} {'diff':>8s}")
        memory_row("main process", bare_memory, memory, "rss", 15)
        memory_row("  of which anonymous", bare_memory, memory, "Anonymous", None)
        memory_row("  proportional (PSS)", bare_memory, memory, "Pss", None)
        memory_row("web and network processes", bare_memory, memory, "children", None)
        memory_row("main with web and network processes", bare_memory, memory, "rss", 50,
                   extra=lambda m: m.get("children", 0.0))
        rss = [m["rss"] for m in memory if "rss" in m]
        if rss:
            med = statistics.median(rss)
            print(f"{'main process (absolute)':44s} {'':8s} {med:7.1f}MB   aim <= 80 MB: "
                  f"{'meets' if med <= 80 else 'misses'}")


report("run", program_path)
if versus_path:
    report("versus", versus_path)
EOF
