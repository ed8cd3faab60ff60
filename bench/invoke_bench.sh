#!/usr/bin/env bash
# Times single commands through kelpa-invoke, start of the process included, with hyperfine:
# `get_settings` and `index_sessions` with nothing new on the start-up home
# (bench/gen_startup_home.sh), and `index_sessions` with nothing new on a tree of 200 logs,
# each beside its aim. `/bin/true` is timed first as the floor any process start has on this
# machine at this load.
#
#   bench/invoke_bench.sh [INVOKE]        (defaults to build/kelpa-invoke)
set -euo pipefail
cd "$(dirname "$0")/.."
INVOKE=$(realpath "${1:-build/kelpa-invoke}")
command -v hyperfine >/dev/null || { echo "install hyperfine" >&2; exit 2; }
WORK=$(mktemp -d /tmp/kelpa-invoke-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
bench/gen_startup_home.sh "$WORK/home" "$INVOKE"
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share

median_ms() {  # command args...: hyperfine's median in milliseconds
  hyperfine -N --warmup 5 --runs "${RUNS:-40}" --export-json "$WORK/h.json" "$*" >/dev/null 2>&1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print("%.1f %.1f %.1f" % (r["median"]*1e3, r["min"]*1e3, r["stddev"]*1e3))' "$WORK/h.json"
}

report() {  # label aim_ms command...
  local label=$1 aim=$2; shift 2
  read -r med min sd < <(median_ms "$@")
  if [[ $aim == - ]]; then
    printf '%-44s median %6.1f ms  (min %5.1f, sd %4.1f)\n' "$label" "$med" "$min" "$sd"
    return
  fi
  local verdict; verdict=$(awk -v m="$med" -v a="$aim" 'BEGIN { print (m <= a) ? "meets" : "misses" }')
  printf '%-44s median %6.1f ms  (min %5.1f, sd %4.1f)   aim <= %s ms: %s\n' "$label" "$med" "$min" "$sd" "$aim" "$verdict"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)"
report "process floor (/bin/true)" - /bin/true
report "kelpa-invoke get_settings" 10 "$INVOKE" get_settings
report "kelpa-invoke index_sessions (none new)" 20 "$INVOKE" index_sessions
report "kelpa-invoke get_boot_status" - "$INVOKE" get_boot_status

mkdir -p "$WORK/big"
python3 bench/gen_session_logs.py "$WORK/big" 40 200 1.0
export HOME=$WORK/big XDG_DATA_HOME=$WORK/big/.local/share
"$INVOKE" scan_projects >/dev/null 2>&1
"$INVOKE" index_sessions >/dev/null 2>&1
report "index_sessions (none new), 200 logs" 20 "$INVOKE" index_sessions
