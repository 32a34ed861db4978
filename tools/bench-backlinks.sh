#!/usr/bin/env bash
# The backlink index at load time, on the generated benchmark repository of N records
# (tools/fixtures/generate.mjs --bench, kept in build-bench/repos as bench-unpack.sh keeps it):
# the load's checked record walk alone, the same walk building the collections and the index
# (IndexRecords), and the whole load of the file (FromFile), each the median of 7 runs, with
# the CPU time of all threads and the index's memory against the CAR's size.
#   tools/bench-backlinks.sh [records]   (default: 100000)
set -euo pipefail
cd "$(dirname "$0")/.."

n="${1:-100000}"
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target backlink_index_bench >/dev/null

car="$build/repos/bench-$n.car"
if [[ ! -s "$car" ]]; then
  KELPO_WITH_NODE=1 bash tools/install-deps.sh
  (cd tools/fixtures && npm ci --no-audit --no-fund --silent)
  mkdir -p "$build/repos"
  node --max-old-space-size=16384 tools/fixtures/generate.mjs --bench "$car.tmp" "$n" >/dev/null
  mv "$car.tmp" "$car"
fi
KELPO_BENCH_CAR="$car" "$build/bench/backlink_index_bench" \
  --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
