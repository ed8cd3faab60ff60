#!/usr/bin/env bash
# Where each project of the real planning corpus stands, against a careful reader's truth: every
# figure must agree. The corpus and its check live beside the repository, not in it; without
# them the test is skipped.
#   planning_corpus.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${1:?the build folder}" && pwd)
check=$source_dir/../shared/tools/planning-corpus-check
corpus=$source_dir/../shared/planning-corpus
if [[ ! -x $check || ! -d $corpus ]]; then
  echo "skipped: $corpus or $check is not on this machine"
  exit 77
fi
# The check runs build/kelpa-invoke of the folder it is started in.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build_dir" "$work/build"
cd "$work"
"$check" "$corpus"
