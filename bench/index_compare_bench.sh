#!/usr/bin/env bash
# The first index_sessions of this build against another build's (say, the last merged one,
# built in a worktree of its own) on one generated log tree, with `cat` of the same files as
# the floor: each round runs cat, then the two builds in turn, each build on a fresh copy of a
# cache that has the tree's projects scanned and no session yet. Prints the medians of wall
# time, CPU time (user + system, all threads) and peak resident memory, the ratios of the two
# builds taken round by round. When the native token reporter is installed
# (bench/install_reporter.sh, or REPORTER=path), each round runs it too, on the same tree, and
# this build's ratios to it are printed beside their aims (wall <= 0.5, CPU <= 0.35).
#
#   bench/index_compare_bench.sh OTHER_KELPA_INVOKE [RUNS] [TOTAL_MB] [FILES]
#       (defaults: 7 rounds, 292 MB over 200 files)
#   KELPA_BENCH_CALLGRIND=1   also counts each build's instructions once under callgrind
#       (the same count run after run, where the wall clock is not)
set -euo pipefail
cd "$(dirname "$0")/.."
A=$PWD/build/kelpa-invoke
[[ $# -ge 1 ]] || { sed -n '2,14p' "$0" >&2; exit 2; }
B=$(realpath "$1")
RUNS=${2:-7}
TOTAL_MB=${3:-292}
FILES=${4:-200}
[[ -x $A ]] || { echo "build first: scripts/build.sh" >&2; exit 2; }
[[ -x $B ]] || { echo "not a program: $B" >&2; exit 2; }
REPORTER=${REPORTER:-$PWD/build/reporter/node_modules/@ccusage/ccusage-linux-x64/bin/ccusage}
[[ -x $REPORTER ]] || REPORTER=""
WORK=$(mktemp -d /tmp/kelpa-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

home=$WORK/home
mkdir -p "$home"
python3 bench/gen_session_logs.py "$home" "$TOTAL_MB" "$FILES" 1.0 >/dev/null
list=$WORK/files
find "$home/.claude" "$home/.codex" -name '*.jsonl' -type f | sort >"$list"
bytes=$(xargs -a "$list" -d '\n' cat | wc -c)

# Each build scans the projects into a cache of its own schema.
for x in a b; do
  invoke=$A; [[ $x == b ]] && invoke=$B
  HOME=$home XDG_DATA_HOME=$WORK/template-$x "$invoke" scan_projects >/dev/null 2>&1
done

now_ns() { date +%s%N; }
# run LABEL COMMAND...: one timed run, appended to $WORK/LABEL as "wall_s cpu_s rss_kb".
run() {
  local label=$1; shift
  local t0 t1
  local out=$WORK/out-$label
  [[ $label == cat ]] && out=/dev/null  # the files' bytes, not a copy of them written out
  t0=$(now_ns)
  /usr/bin/time -f '%U %S %M' -o "$WORK/time" "$@" >"$out" 2>/dev/null
  t1=$(now_ns)
  awk -v w="$(( t1 - t0 ))" '{ printf "%.4f %.2f %d\n", w / 1e9, $1 + $2, $3 }' "$WORK/time" >>"$WORK/$label"
}
index_run() {
  local x=$1 invoke=$2
  rm -rf "$WORK/data"
  cp -a "$WORK/template-$x" "$WORK/data"
  run "$x" env HOME="$home" XDG_DATA_HOME="$WORK/data" "$invoke" index_sessions
}
sums() {
  sqlite3 "$WORK/data/com.vorlane.kelpa-dashboard/cache.db" \
    "SELECT COUNT(*), SUM(message_count), SUM(tokens_in), SUM(tokens_out), SUM(cache_read_tokens), SUM(cache_creation_tokens) FROM sessions" 2>/dev/null || echo "?"
}

xargs -a "$list" -d '\n' cat >/dev/null  # warm the page cache
for _ in $(seq "$RUNS"); do
  run cat xargs -a "$list" -d '\n' cat
  index_run a "$A"
  sum_a=$(sums)
  index_run b "$B"
  sum_b=$(sums)
  # Its session report reads every log whole, as a first index does; prices from its own
  # copy, since nothing may be fetched.
  [[ -n $REPORTER ]] && run reporter env HOME="$home" CLAUDE_CONFIG_DIR="$home/.claude" "$REPORTER" claude session --offline --json
done

callgrind_ir() {
  local x=$1 invoke=$2
  rm -rf "$WORK/data"
  cp -a "$WORK/template-$x" "$WORK/data"
  HOME=$home XDG_DATA_HOME=$WORK/data valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.%p" \
    "$invoke" index_sessions >/dev/null 2>"$WORK/cg.log"
  awk '/Collected :/ { print $NF }' "$WORK/cg.log" | tail -1
}
ir_a="" ir_b=""
if [[ ${KELPA_BENCH_CALLGRIND:-0} == 1 ]]; then
  ir_a=$(callgrind_ir a "$A")
  ir_b=$(callgrind_ir b "$B")
fi

median() {  # median of column $2 of file $1
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
pair_ratio() {  # median over the rounds of a's column $1 over b's
  paste -d' ' "$WORK/a" "$WORK/b" | awk -v c="$1" '{ print $c / ($(c + 3) > 0 ? $(c + 3) : 1) }' |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
printf 'first index_sessions: %s MB in %d files, %d rounds of cat, this build, the other (load average %s, %d cores)\n' \
  "$mb" "$(wc -l <"$list")" "$RUNS" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
printf '  this build:  %s\n  other build: %s\n' "$A" "$B"
printf '%-14s %8s %8s %14s   (medians)\n' "" "wall s" "CPU-s" "peak RSS MiB"
contestants="cat a b"
[[ -n $REPORTER ]] && contestants="$contestants reporter"
for x in $contestants; do
  name=$x; [[ $x == a ]] && name="this build"; [[ $x == b ]] && name="other build"
  awk -v n="$name" -v w="$(median "$WORK/$x" 1)" -v c="$(median "$WORK/$x" 2)" -v r="$(median "$WORK/$x" 3)" \
    'BEGIN { printf "%-14s %8.3f %8.2f %14.1f\n", n, w, c, r / 1024 }'
done
awk -v w="$(pair_ratio 1)" -v c="$(pair_ratio 2)" -v r="$(pair_ratio 3)" \
  'BEGIN { printf "this / other, round by round (median): wall %.2f, CPU %.2f, peak RSS %.2f\n", w, c, r }'
awk -v wa="$(median "$WORK/a" 1)" -v wc="$(median "$WORK/cat" 1)" \
  'BEGIN { printf "this build / cat: wall %.2f\n", wa / (wc > 0 ? wc : 1) }'
[[ -n $ir_a ]] && printf 'instructions (callgrind, one run each): this %s, other %s\n' "$ir_a" "$ir_b"
printf 'sessions, messages, tokens in/out/cache read/cache creation of the last run:\n  this:  %s\n  other: %s\n' \
  "$sum_a" "$sum_b"
if [[ -n $REPORTER ]]; then
  med() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  rw=$(paste -d' ' "$WORK/a" "$WORK/reporter" | awk '{ print $1 / $4 }' | med)
  rc=$(paste -d' ' "$WORK/a" "$WORK/reporter" | awk '{ print $2 / ($5 > 0 ? $5 : 1) }' | med)
  awk -v w="$rw" -v c="$rc" 'BEGIN { printf "this build / reporter, round by round (median): wall %.2f (aim <= 0.5: %s), CPU %.2f (aim <= 0.35: %s)\n",
    w, w <= 0.5 ? "meets" : "misses", c, c <= 0.35 ? "meets" : "misses" }'
  printf 'reporter: %s\n' "$REPORTER"
fi
cat <<'EOF'
for context, where the aims were set (8 cores, a 293 MB, 200-file Claude Code tree, seven runs
each): a native token reporter 0.28 s wall, 1.27 CPU-s, 179 MiB; the program then 0.25 s,
0.40 CPU-s, 11 MiB. Aims against the reporter now: wall ratio <= 0.5, CPU ratio <= 0.35.
EOF
