#!/usr/bin/env bash
# Indexes each log of the session samples kept beside the project (real Claude Code lines and
# token reporters' regression fixtures, never copied into the tree) alone in a throw-away home
# through kelpa-invoke, and compares the tokens stored with the totals the samples' README
# gives. A Claude Code log goes in the project folder named after the project; a Codex log,
# whose first session_meta names no working folder, is given the project's.
#
#   tests/sessions/sample_figures.sh KELPA_INVOKE SAMPLES_DIR
#
# Exit 0 when every figure matches, 1 when one does not, 77 (skipped) without the samples.
set -euo pipefail
INVOKE=$1
SAMPLES=$2
if [[ ! -d $SAMPLES/claude || ! -d $SAMPLES/codex ]]; then
  echo "skipped: no session samples at $SAMPLES"
  exit 77
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-sample-figures-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
checks=0

# A fresh home with one stored project; prints the home's path.
new_home() {
  local home
  home=$(mktemp -d "$WORK/home-XXXXXX")
  mkdir -p "$home/Documents/proj/.planning"
  printf '# Roadmap\n\n- [ ] **Phase 1: Start**\n' >"$home/Documents/proj/.planning/ROADMAP.md"
  invoke "$home" scan_projects >/dev/null
  echo "$home"
}

invoke() { HOME=$1 XDG_DATA_HOME=$1/data "$INVOKE" "${@:2}" 2>/dev/null; }

claude_dir() { echo "$1/.claude/projects/$(echo "$1/Documents/proj" | tr '/.' '--')"; }

codex_path() { echo "$1/.codex/sessions/2026/01/01/rollout-2026-01-01T00-00-00-$2"; }

# Copies a Codex sample, giving its first line's payload the project as working folder.
put_codex() {
  local home=$1 sample=$2 dest
  dest=$(codex_path "$home" "$(basename "$sample")")
  mkdir -p "$(dirname "$dest")"
  sed "1s|\"payload\":{|\"payload\":{\"cwd\":\"$home/Documents/proj\",|" "$sample" >"$dest"
}

total() {
  python3 - "$1/data/com.vorlane.kelpa-dashboard/cache.db" <<'EOF'
import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "SELECT COALESCE(SUM(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + cache_read_tokens"
    " + cache_creation_tokens), 0) FROM sessions").fetchone()
print(row[0])
EOF
}

check() {
  local label=$1 home=$2 want=$3 got
  checks=$((checks + 1))
  got=$(total "$home")
  if [[ $got == "$want" ]]; then
    printf 'ok    %-58s %s\n' "$label" "$got"
  else
    printf 'FAIL  %-58s %s, want %s\n' "$label" "$got" "$want"
    failures=$((failures + 1))
  fi
}

claude_whole() {
  local label=$1 sample=$2 name=$3 want=$4 home dir
  home=$(new_home)
  dir=$(claude_dir "$home")
  mkdir -p "$dir"
  cp "$sample" "$dir/$name"
  invoke "$home" index_sessions >/dev/null
  check "$label" "$home" "$want"
}

head_log=$SAMPLES/claude/real-v2.0.55__a7da6a22__head.excerpt.jsonl
head_name=a7da6a22-facc-4fcd-8bab-f83c87862004.jsonl
claude_whole "real Claude Code head, indexed whole" "$head_log" "$head_name" 24058

# Written and indexed one line at a time, as the watcher sees a live session.
home=$(new_home)
dir=$(claude_dir "$home")
mkdir -p "$dir"
: >"$dir/$head_name"
while IFS= read -r line || [[ -n $line ]]; do
  printf '%s\n' "$line" >>"$dir/$head_name"
  invoke "$home" index_sessions >/dev/null
done <"$head_log"
check "real Claude Code head, one line at a time" "$home" 24058

claude_whole "real Claude Code subagent" "$SAMPLES/claude/real-v2.0.55__agent-c8d9b115__subagent.excerpt.jsonl" \
  agent-c8d9b115.jsonl 15117
claude_whole "claude-code-log representative messages" \
  "$SAMPLES/claude/claude-code-log__2025-06__representative_messages.jsonl" representative.jsonl 663
claude_whole "claude-code-log edge cases" "$SAMPLES/claude/claude-code-log__2025-06__edge_cases.jsonl" \
  edge_cases.jsonl 923

codex_alone() {
  local label=$1 want=$2 home sample
  home=$(new_home)
  for sample in "${@:3}"; do put_codex "$home" "$sample"; done
  invoke "$home" index_sessions >/dev/null
  check "$label" "$home" "$want"
}

codex_alone "Codex repeated token_count" 1010 "$SAMPLES/codex/ccusage-issue_1970__duplicate-token_count.jsonl"
fork=$SAMPLES/codex/ccusage-issue_2046__forked-subagent-replays-parent-totals.jsonl
sibling=$SAMPLES/codex/ccusage-issue_2184_sibling__fork-without-thread_id.jsonl
codex_alone "Codex fork replaying its parent's totals" 20200 "$fork"
codex_alone "Codex fork without thread ids" 20200 "$sibling"
codex_alone "Codex both forks in one home" 40400 "$fork" "$sibling"
codex_alone "Codex replayed bursts, totals only" 5500 "$SAMPLES/codex/ccusage-replay-multisecond-legacy__totals-only.jsonl"
codex_alone "Codex replayed bursts, with a malformed line" 5500 \
  "$SAMPLES/codex/ccusage-replay-multisecond-modern__with-malformed-line.jsonl"

if ((failures)); then
  echo "$failures of $checks figures wrong"
  exit 1
fi
echo "all $checks figures right"
