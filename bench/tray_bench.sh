#!/usr/bin/env bash
# Light while hidden, quick when opened from the tray. Under Xvfb and a private session bus with
# a panel of its own (bench/sni_watcher.c), on the start-up home (bench/gen_startup_home.sh),
# it runs in turn, RUNS times:
#   - the floor: a GTK 3 program holding one hidden window (bench/bare_hidden_window.c), its
#     resident memory read after WAIT seconds;
#   - the bare WebKitGTK window (bench/bare_window.c), its paint timed from its start;
#   - the program started with "--autostart": its resident memory, main process and all its
#     children, WAIT seconds later; then a click on its tray item, the page's first paint and
#     its data timed from the click; a second click hides the window; the web view is released
#     RELEASE seconds later (the switch stands in for the default delay), and memory is read
#     again WAIT seconds after the hide; a last click opens the window again, timed the same.
# Prints medians beside the floors and the aims: hidden within 40 MB of the floor at both
# readings, the first paint from the tray within 1.1 x and the data within 1.25 x of the bare
# window's paint.
#
# The program must be built with the start-up marks (the plain program has none):
#   cmake -S . -B build -DKELPA_STARTUP_MARKS=ON && ninja -C build kelpa-dashboard-marks \
#     kelpa-bench-bare-window kelpa-bench-bare-hidden-window kelpa-bench-sni-watcher
#
#   bench/tray_bench.sh [PROGRAM] [RUNS]     (defaults: build/kelpa-dashboard-marks, 5)
# WAIT (default 15) and RELEASE (default 3) as above; PLANNING_CORPUS as for the start-up home.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/kelpa-dashboard-marks}")
RUNS=${2:-5}
WAIT=${WAIT:-15}
RELEASE=${RELEASE:-3}
BARE=$(realpath build/kelpa-bench-bare-window)
FLOOR=$(realpath build/kelpa-bench-bare-hidden-window)
PANEL=$(realpath build/kelpa-bench-sni-watcher)
INVOKE=${INVOKE:-$PWD/build/kelpa-invoke}
for binary in "$PROGRAM" "$BARE" "$FLOOR" "$PANEL"; do
  [[ -x $binary ]] || { echo "build $binary first (see the head of this script)" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "install xvfb" >&2; exit 2; }

if [[ -z ${KELPA_TRAY_BENCH_INNER:-} ]]; then
  WORK=$(mktemp -d /tmp/kelpa-tray-bench.XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
  bench/gen_startup_home.sh "$WORK/home" "$INVOKE"
  DISPLAY_NUMBER=$((100 + RANDOM % 400))
  while [[ -e /tmp/.X11-unix/X$DISPLAY_NUMBER || -e /tmp/.X$DISPLAY_NUMBER-lock ]]; do
    DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
  done
  Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$DISPLAY_NUMBER ]] && break; sleep 0.05; done
  status=0
  DISPLAY=:$DISPLAY_NUMBER KELPA_TRAY_BENCH_INNER=$WORK dbus-run-session -- "$0" "$PROGRAM" "$RUNS" || status=$?
  kill "$XVFB_PID" 2>/dev/null || true
  exit $status
fi

WORK=$KELPA_TRAY_BENCH_INNER
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share XDG_CACHE_HOME=$WORK/home/.cache
export XDG_CONFIG_HOME=$WORK/home/.config
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
"$PANEL" >"$WORK/items" 2>"$WORK/panel.err" &
PIDS+=($!)
for _ in $(seq 100); do grep -q ready "$WORK/panel.err" && break; sleep 0.05; done

descendants() {
  local child
  for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done
}
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
memory() {  # pid label file: main and children's resident memory
  local kids=0 child
  for child in $(descendants "$1"); do kids=$((kids + $(rss_kb "$child"))); done
  echo "$2 $(rss_kb "$1") $kids" >>"$3"
}
stop() {  # pid: ends it and waits for its children too
  local children; children=$(descendants "$1")
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  for child in $children; do
    for _ in $(seq 100); do kill -0 "$child" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$child" 2>/dev/null || true
  done
}
wait_mark() {  # file pattern: waits until a line of the file matches, at most 30 s
  for _ in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}
click() {  # pid: Activate on the program's tray item, as a panel's left click
  local item; item=$(grep -- "-$1-" "$WORK/items" | tail -1)
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
}
page_marks() { grep -c ' page data-painted$' "$1" 2>/dev/null || true; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)   runs: $RUNS of each, in turn"
echo "home: $(find "$HOME/Documents" -mindepth 2 -maxdepth 2 -name .planning | wc -l) planning folders"
for i in $(seq 0 "$RUNS"); do  # run 0 warms the caches and is not counted
  out=$WORK/run$i
  : >"$out"
  "$FLOOR" 2>/dev/null &
  pid=$!
  sleep "$WAIT"
  memory "$pid" floor "$out"
  stop "$pid"

  t0=$(date +%s.%N)
  "$BARE" 2>"$out.bare" &
  pid=$!
  wait_mark "$out.bare" ' page page-painted$' || true
  echo "bare_start $t0" >>"$out"
  stop "$pid"

  "$PROGRAM" --autostart "--kelpa-release-web-view-after=$RELEASE" 2>"$out.err" >/dev/null &
  pid=$!
  sleep "$WAIT"
  memory "$pid" autostart "$out"
  for open in first again; do
    before=$(page_marks "$out.err")
    echo "click_$open $(date +%s.%N)" >>"$out"
    click "$pid"
    for _ in $(seq 600); do (($(page_marks "$out.err") > before)) && break; sleep 0.05; done
    [[ $open == again ]] && break
    sleep 2
    memory "$pid" shown "$out"
    click "$pid"  # visible and focused: hides it
    echo "hidden $(date +%s.%N)" >>"$out"
    sleep "$WAIT"
    memory "$pid" released "$out"
  done
  stop "$pid"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "$RUNS" <<'PY'
import statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])

def marks(path):
    out = []
    for line in open(path):
        p = line.split()
        if len(p) >= 3 and p[0] == "startup-mark":
            out.append((float(p[1]), p[2], p[3] if len(p) > 3 else ""))
    return out

rows = {k: [] for k in ("floor", "autostart", "shown", "released", "bare_paint", "first_paint_first",
                        "data_first", "first_paint_again", "data_again", "bare_fcp", "live_again")}
for i in range(1, runs + 1):
    base = f"{work}/run{i}"
    values, mem = {}, {}
    for line in open(base):
        p = line.split()
        if len(p) == 3:
            mem[p[0]] = (int(p[1]) / 1024, int(p[2]) / 1024)
        elif len(p) == 2:
            values[p[0]] = float(p[1])
    for key in ("floor", "autostart", "shown", "released"):
        if key in mem:
            rows[key].append(mem[key])
    bare = [t for t, n, d in marks(base + ".bare") if n == "page" and d == "page-painted"]
    if bare and "bare_start" in values:
        rows["bare_paint"].append((bare[0] - values["bare_start"]) * 1000)
    program = marks(base + ".err")
    for open_ in ("first", "again"):
        click = values.get(f"click_{open_}")
        if click is None:
            continue
        after = [(t, n, d) for t, n, d in program if t >= click]
        paint = [t for t, n, d in after if n == "page" and d == "page-painted"]
        data = [t for t, n, d in after if n == "page" and d == "data-painted"]
        if paint:
            rows[f"first_paint_{open_}"].append((paint[0] - click) * 1000)
        if data:
            rows[f"data_{open_}"].append((data[0] - click) * 1000)

def med(v):
    return statistics.median(v) if v else float("nan")

print()
print(f"{'resident memory (medians)':46s} {'main':>8s} {'children':>9s} {'all':>8s}")
floor_all = med([m + c for m, c in rows["floor"]])
for key, label in (("floor", "floor: GTK window, hidden"), ("autostart", "15 s after --autostart"),
                   ("shown", "window shown from the tray"), ("released", "hidden, web view released")):
    v = rows[key]
    if not v:
        continue
    total = med([m + c for m, c in v])
    line = f"{label:46s} {med([m for m, _ in v]):7.1f}MB {med([c for _, c in v]):8.1f}MB {total:7.1f}MB"
    if key in ("autostart", "released"):
        diff = total - floor_all
        line += f"  {diff:+6.1f} MB over the floor, aim <= +40: {'meets' if diff <= 40 else 'misses'}"
    print(line)
print()
bare = med(rows["bare_paint"])
print(f"{'opened from the tray (medians, ms from the click)':52s} {'ms':>7s} {'/ bare':>7s}")
print(f"{'bare window: paint from its start':52s} {bare:7.0f}")
for key, label, aim in (("first_paint_first", "first show: first paint", 1.1), ("data_first", "first show: data on screen", 1.25),
                        ("first_paint_again", "after the release: first paint", 1.1),
                        ("data_again", "after the release: data on screen", 1.25)):
    v = med(rows[key])
    ratio = v / bare if bare == bare and bare else float("nan")
    print(f"{label:52s} {v:7.0f} {ratio:6.2f}x  aim <= {aim:.2f}x: {'meets' if ratio <= aim else 'misses'}"
          f"  ({len(rows[key])}/{runs} runs)")
PY
