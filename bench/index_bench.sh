#!/usr/bin/env bash
# Times index_sessions through build/kelpa-invoke on generated log trees against `cat` over the
# same files: a first run, a re-run with nothing new and a re-run after one appended line, on a
# tree whose sessions all belong to stored projects and on one where about half do not. `cat`
# is timed best of three, before and after the first index run, so that a page cache still
# settling from the generator does not flatter the index run.
#
#   bench/index_bench.sh [TOTAL_MB] [FILES]      (defaults: 292 MB over 200 files, as in the aim)
set -euo pipefail
cd "$(dirname "$0")/.."
TOTAL_MB=${1:-292}
FILES=${2:-200}
INVOKE=$PWD/build/kelpa-invoke
[[ -x $INVOKE ]] || { echo "build first: scripts/build.sh" >&2; exit 2; }
WORK=$(mktemp -d /tmp/kelpa-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

now_ns() { date +%s%N; }
ms_since() { echo $(( ($(now_ns) - $1) / 1000000 )); }
invoke() { HOME=$1 XDG_DATA_HOME=$1/data "$INVOKE" "${@:2}" 2>/dev/null; }

bench_tree() {
  local label=$1 matched=$2 home=$WORK/$1
  mkdir -p "$home"
  python3 bench/gen_session_logs.py "$home" "$TOTAL_MB" "$FILES" "$matched"
  invoke "$home" scan_projects >/dev/null
  local list=$WORK/$label.files
  find "$home/.claude" "$home/.codex" -name '*.jsonl' -type f | sort >"$list"
  local bytes; bytes=$(xargs -a "$list" -d '\n' cat | wc -c)
  local mb; mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
  xargs -a "$list" -d '\n' cat >/dev/null  # warm the page cache

  local cat_ms=999999 t ms
  for _ in 1 2; do
    t=$(now_ns); xargs -a "$list" -d '\n' cat >/dev/null; ms=$(ms_since "$t")
    (( ms < cat_ms )) && cat_ms=$ms
  done
  t=$(now_ns)
  /usr/bin/time -v -o "$WORK/$label.time" env HOME="$home" XDG_DATA_HOME="$home/data" "$INVOKE" index_sessions \
    >"$WORK/$label.first" 2>/dev/null
  local first_ms; first_ms=$(ms_since "$t")
  t=$(now_ns); xargs -a "$list" -d '\n' cat >/dev/null; ms=$(ms_since "$t")
  (( ms < cat_ms )) && cat_ms=$ms
  local rss_kb; rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/$label.time")
  local cpu_s; cpu_s=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.2f", u + s }' "$WORK/$label.time")
  local base=999999
  for _ in 1 2 3 4 5; do
    t=$(now_ns); invoke "$home" get_boot_status >/dev/null; local ms; ms=$(ms_since "$t")
    (( ms < base )) && base=$ms
  done
  local best=999999
  for _ in 1 2 3 4 5; do
    t=$(now_ns); invoke "$home" index_sessions >"$WORK/$label.again"; local ms; ms=$(ms_since "$t")
    (( ms < best )) && best=$ms
  done
  local victim; victim=$(grep -m1 '/.claude/' "$list")
  printf '{"type":"user","cwd":"/nowhere","message":{"content":"one more"}}\n' >>"$victim"
  t=$(now_ns); invoke "$home" index_sessions >"$WORK/$label.append"; local append_ms; append_ms=$(ms_since "$t")
  local again_same=no
  invoke "$home" index_sessions >/dev/null
  # Figures stay put run after run.
  local sum1 sum2
  sum1=$(sqlite3 "$home/data/com.vorlane.kelpa-dashboard/cache.db" \
    "SELECT COUNT(*), SUM(message_count), SUM(tokens_in), SUM(tokens_out) FROM sessions" 2>/dev/null || echo "?")
  invoke "$home" index_sessions >/dev/null
  sum2=$(sqlite3 "$home/data/com.vorlane.kelpa-dashboard/cache.db" \
    "SELECT COUNT(*), SUM(message_count), SUM(tokens_in), SUM(tokens_out) FROM sessions" 2>/dev/null || echo "?")
  [[ $sum1 == "$sum2" ]] && again_same=yes

  awk -v l="$label" -v mb="$mb" -v files="$(wc -l <"$list")" -v cat="$cat_ms" -v first="$first_ms" \
      -v again="$best" -v base="$base" -v app="$append_ms" -v rss="$rss_kb" -v same="$again_same" -v res="$(cat "$WORK/$label.first")" \
      -v cpu="$cpu_s" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    BEGIN {
      printf "%s: %s MB in %d files   (load average %s)\n", l, mb, files, load
      printf "  cat                 %6d ms  %7.0f MB/s  (best of 3)\n", cat, mb * 1000 / (cat > 0 ? cat : 1)
      printf "  first index         %6d ms  %7.0f MB/s  %.2fx cat  %s s CPU  peak RSS %.1f MB   aim <= cat: %s\n", first,
             mb * 1000 / (first > 0 ? first : 1), first / (cat > 0 ? cat : 1), cpu, rss / 1024,
             first <= cat ? "meets" : "misses"
      printf "  start-up alone      %6d ms (get_boot_status, best of 5)\n", base
      printf "  re-run, nothing new %6d ms (best of 5; %d ms beyond start-up)   aim <= 20 ms: %s\n", again, again - base,
             again <= 20 ? "meets" : "misses"
      printf "  re-run, one append  %6d ms\n", app
      printf "  stable figures      %s\n", same
      printf "  first summary       %s\n", res
    }'
}

bench_tree all-matched 1.0
bench_tree half-matched 0.5
