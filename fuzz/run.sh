#!/usr/bin/env bash
# Builds each parser fuzz target with libFuzzer and AddressSanitizer and runs it briefly on
# the seed corpus. Exits non-zero when a target finds a crash, leak, hang or abort.
#   fuzz/run.sh            # every target, FUZZ_SECONDS (default 20) each
#   fuzz/run.sh roadmap    # one target
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
out="${FUZZ_OUT:-$repo/build/fuzz}"
seconds="${FUZZ_SECONDS:-20}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(roadmap state plan config snapshot log_lines)

mkdir -p "$out"
sources=("$repo"/src/parser/*.cc "$repo"/src/parser/detail/*.cc "$repo"/src/core/text.cc)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$repo/src")
libs=(-lcmark-gfm-extensions -lcmark-gfm -lyaml-cpp)

status=0
for t in "${targets[@]}"; do
  bin="$out/fuzz_$t"
  echo "== building fuzz_$t"
  if [ "$t" = log_lines ]; then
    clang++ "${flags[@]}" "$here/fuzz_$t.cc" "$repo"/src/sessions/logs/{log_scan,claude,codex,accumulator,timestamp}.cc "$repo"/src/sessions/records.cc \
      "$repo/src/core/error.cc" -lsimdjson -o "$bin"
  else
    clang++ "${flags[@]}" "$here/fuzz_$t.cc" "${sources[@]}" "${libs[@]}" -o "$bin"
  fi
  work="$(mktemp -d)"
  cp -r "$here/corpus/$t/." "$work/"
  echo "== running fuzz_$t for ${seconds}s"
  if ! "$bin" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$out/crash-$t-" -print_final_stats=0 >"$out/fuzz_$t.log" 2>&1; then
    echo "!! fuzz_$t found a problem; see $out/fuzz_$t.log and $out/crash-$t-*"
    tail -n 40 "$out/fuzz_$t.log"
    status=1
  else
    grep -E '^#[0-9]+.*DONE|^Done' "$out/fuzz_$t.log" | tail -n 1 || true
  fi
  rm -rf "$work"
done
exit $status
