#!/usr/bin/env bash
# Builds each fuzz target with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (the
# KELPA_FUZZ build of CMakeLists.txt, in a clang build folder of its own) and runs it briefly on
# the seed corpus. Exits non-zero when a target finds a crash, leak, hang or abort.
#   fuzz/run.sh            # every target, FUZZ_SECONDS (default 20) each
#   fuzz/run.sh roadmap    # one target
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
out="${FUZZ_OUT:-$repo/build/fuzz}"
build="${FUZZ_BUILD:-$repo/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/fuzz_*.cc; do
    name="$(basename "$source" .cc)"
    targets+=("${name#fuzz_}")
  done
fi

# -O1 with assertions on, as fuzzing wants; neither the tests, the desktop program nor the web
# front end are part of this build.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
echo "== configuring $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DKELPA_FUZZ=ON -DKELPA_BUILD_TESTS=OFF -DKELPA_BUILD_DESKTOP=OFF "${launcher[@]}" >/dev/null
echo "== building ${targets[*]/#/fuzz_}"
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

mkdir -p "$out"
status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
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
