#!/usr/bin/env bash
# Explorer benchmark: opening a collection, one cursor move and one frame of the record pane,
# at 10 against 100,000 keys and a 1 KB against a 1 MB record; with a generated repository of
# N records (default 100,000) the collection benchmarks also run on real record CIDs.
#   tools/bench-explorer.sh [records]
set -euo pipefail
cd "$(dirname "$0")/.."
records="${1:-100000}"
KELPO_WITH_NODE=1 bash tools/install-deps.sh
(cd tools/fixtures && npm ci --no-audit --no-fund --silent)

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target explorer_bench >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
car="$work/bench.car"
node tools/fixtures/generate.mjs --bench "$car" "$records"
KELPO_BENCH_CAR="$car" "$build/bench/explorer_bench"
