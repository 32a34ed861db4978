#!/usr/bin/env bash
# The backlink index at load time, on the generated benchmark repository of N records
# (tools/fixtures/generate.mjs --bench, kept in build-bench/repos as bench-unpack.sh keeps it):
# the load's checked record walk alone, the same walk building the collections and the index
# (IndexRecords), and the whole load of the file (FromFile), each the median of 7 runs, with
# the CPU time of all threads and the index's memory against the CAR's size.
#   tools/bench-backlinks.sh [records | path/to/repository.car]   (default: 100000)
set -euo pipefail
given="${1:-100000}"
# A path is read from where it is (relative to the caller's folder).
if [[ "$given" == *.car ]]; then
  [[ -s "$given" ]] || { echo "no such repository file: $given" >&2; exit 1; }
  given="$(cd "$(dirname "$given")" && pwd)/$(basename "$given")"
fi
cd "$(dirname "$0")/.."

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"${KELPO_JOBS:-$(nproc)}" --target backlink_index_bench >/dev/null

if [[ "$given" == *.car ]]; then
  car="$given"
else
  n="$given"
  car="$build/repos/bench-$n.car"
fi
if [[ ! -s "$car" ]]; then
  KELPO_WITH_NODE=1 bash tools/install-deps.sh
  (cd tools/fixtures && npm ci --no-audit --no-fund --silent)
  mkdir -p "$build/repos"
  node --max-old-space-size=16384 tools/fixtures/generate.mjs --bench "$car.tmp" "$n" >/dev/null
  mv "$car.tmp" "$car"
fi
KELPO_BENCH_CAR="$car" "$build/bench/backlink_index_bench" \
  --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
