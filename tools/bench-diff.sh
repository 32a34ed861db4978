#!/usr/bin/env bash
# Comparison benchmark: generates two repositories of N records (default 100,000) that differ
# in C records (default 10), runs the in-process benchmark (the walk that skips equal subtrees
# against a full walk of both trees) and times `kelpo diff` on the two files against
# `kelpo dump --records` on one of them, as whole processes.
#   tools/bench-diff.sh [records] [changes]
set -euo pipefail
cd "$(dirname "$0")/.."
records="${1:-100000}"
changes="${2:-10}"
KELPO_WITH_NODE=1 bash tools/install-deps.sh
(cd tools/fixtures && npm ci --no-audit --no-fund --silent)

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelpo repo_diff_bench >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
node tools/fixtures/generate-diffs.mjs --bench-pair "$work/old.car" "$work/new.car" "$records" "$changes"
export HOME="$work/home"
mkdir -p "$HOME/.config"

best_of_3() {
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    read -r secs kb <"$work/time"
    if [[ -z "$best" ]] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; peak=$kb; fi
  done
  echo "seconds $best  peak RSS $((peak / 1024)) MB"
}

echo "== kelpo diff old.car new.car (best of 3)"
best_of_3 "$build/kelpo" diff "$work/old.car" "$work/new.car"
echo "== kelpo dump --records new.car (best of 3)"
best_of_3 "$build/kelpo" dump --records "$work/new.car"

echo "== in-process benchmark"
KELPO_BENCH_OLD_CAR="$work/old.car" KELPO_BENCH_NEW_CAR="$work/new.car" "$build/bench/repo_diff_bench"
