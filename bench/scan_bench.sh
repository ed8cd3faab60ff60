#!/bin/bash
# Times scan_projects over a generated home with N synthetic projects (default 1000), next to
# a plain walk-and-read of the same files, so the ratio shows what the scan adds on top of
# the file system. Then, with nothing changed since, scan_projects again against `find`
# printing the size and time of every file of the home (the floor of a scan that reads no
# planning file again), in turn, ROUNDS times (default 5), medians. Runs on two cores when
# taskset is available. The tree is read once before anything is timed, so the walk and the
# scans find it in the page cache alike.
#
# usage: bench/scan_bench.sh [N]        (from the repository root, after a build)
set -euo pipefail
cd "$(dirname "$0")/.."
N=${1:-1000}
ROUNDS=${ROUNDS:-5}
INVOKE=${INVOKE:-build/kelpa-invoke}
[ -x "$INVOKE" ] || { echo "build $INVOKE first" >&2; exit 2; }
PIN=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then PIN=(taskset -c 0,1); fi

WORK=$(mktemp -d /tmp/kelpa-scan-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
python3 bench/gen_scan_home.py "$WORK/home" "$N"
FILES=$(find "$WORK/home/Documents" -type f | wc -l)
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

# The first call creates and migrates cache.db; time it apart from the scans.
"${PIN[@]}" "$INVOKE" get_boot_status >/dev/null 2>&1

walk_and_read() { "${PIN[@]}" find "$HOME/Documents" -type f -print0 | "${PIN[@]}" xargs -0 cat >/dev/null; }
walk_and_read
t0=$(now); walk_and_read; t1=$(now)
walk=$(elapsed "$t0" "$t1")

# scan OUT: times one scan_projects; its CPU time (user + system) goes to OUT.cpu.
scan() {
  local t0 t1
  t0=$(now)
  /usr/bin/time -f '%U %S' -o "$1.cpu" "${PIN[@]}" "$INVOKE" scan_projects 2>/dev/null >"$1"
  t1=$(now)
  elapsed "$t0" "$t1"
}
first=$(scan "$WORK/first.json")
second=$(scan "$WORK/second.json")
cpu() { awk '{ printf "%.2f s CPU", $1 + $2 }' "$1.cpu"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)   cores used: ${PIN[*]:-all}"
echo "projects: $N   files: $FILES   result: $(cat "$WORK/second.json")"
printf 'walk and read (find | xargs cat): %.3f s\n' "$walk"
printf 'scan_projects, empty cache:       %.3f s  (%s, %.0f projects/s, %.1fx the walk)   aim <= 1 s: %s\n' \
  "$first" "$(cpu "$WORK/first.json")" "$(echo "$N / $first" | bc -l)" "$(echo "$first / $walk" | bc -l)" \
  "$([ "$(echo "$first <= 1" | bc)" = 1 ] && echo meets || echo misses)"
printf 'scan_projects, cache filled:      %.3f s  (%s, %.0f projects/s, %.1fx the walk)\n' \
  "$second" "$(cpu "$WORK/second.json")" "$(echo "$N / $second" | bc -l)" "$(echo "$second / $walk" | bc -l)"

# Nothing changed since: the scan against the floor, in turn.
find_floor() { "${PIN[@]}" find "$HOME" -type f -printf '%s %T@\n' >/dev/null; }
floors=() unchanged=()
for _ in $(seq "$ROUNDS"); do
  t0=$(now); find_floor; t1=$(now)
  floors+=("$(elapsed "$t0" "$t1")")
  unchanged+=("$(scan "$WORK/unchanged.json")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
floor=$(median "${floors[@]}")
same=$(median "${unchanged[@]}")
ratio=$(echo "$same / $floor" | bc -l)
printf 'find printing size and time (floor): %.3f s  (median of %d)\n' "$floor" "$ROUNDS"
printf 'scan_projects, nothing changed:      %.3f s  (%s last run, %.2fx the floor)   aim <= 1.2x: %s\n' \
  "$same" "$(cpu "$WORK/unchanged.json")" "$ratio" "$([ "$(echo "$ratio <= 1.2" | bc)" = 1 ] && echo meets || echo misses)"
