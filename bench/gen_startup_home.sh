#!/usr/bin/env bash
# Writes the home the start-up, memory and command-latency benchmarks share: 16 planning
# folders (12 with sessions, 4 without) and 59 session logs, about 15 MB, with its cache filled
# by one scan and one index run, as a user's home looks on an ordinary start.
#
#   bench/gen_startup_home.sh HOME [INVOKE]      (INVOKE defaults to build/kelpa-invoke)
#
# PLANNING_CORPUS=DIR adds every DIR/<name> that holds a .planning folder as Documents/<name>,
# copied (the scan roots lie inside the home, and a copy keeps the home writable and removable):
# real planning folders beside the generated ones.
set -euo pipefail
cd "$(dirname "$0")/.."
HOME_DIR=$1
INVOKE=${2:-$PWD/build/kelpa-invoke}
[[ -x $INVOKE ]] || { echo "build $INVOKE first" >&2; exit 2; }
rm -rf "$HOME_DIR"
mkdir -p "$HOME_DIR"
# 49 logs, some of them with subagent logs, make 59 sessions over 12 projects.
python3 bench/gen_session_logs.py "$HOME_DIR" 15 49 1.0
python3 bench/gen_scan_home.py "$HOME_DIR" 4
if [[ -n ${PLANNING_CORPUS:-} ]]; then
  for planning in "$PLANNING_CORPUS"/*/.planning; do
    [[ -d $planning ]] || continue
    project=$(basename "$(dirname "$planning")")
    cp -r --no-preserve=mode "$(dirname "$planning")" "$HOME_DIR/Documents/$project"
  done
fi
export HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/.local/share
"$INVOKE" scan_projects >/dev/null 2>&1
"$INVOKE" index_sessions >/dev/null 2>&1
