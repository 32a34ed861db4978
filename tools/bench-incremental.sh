#!/usr/bin/env bash
# The incremental download's benchmark: a second look at a large account after 10 of its
# records changed, against a local PDS that sends at most 10 MB/s, as whole `kelpo verify`
# processes: the bytes transferred and the time, against a whole download of the changed
# repository. Goal: under 1 % of the bytes and at least 10 times faster (exit 1 otherwise).
#   tools/bench-incremental.sh [repo.car]   (without a file: a generated 100,000-record one)
# KELPO_BENCH_RATE, KELPO_BENCH_CHANGED and KELPO_BENCH_RUNS change the rate (bytes a second),
# the records changed and the runs (the median is reported).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target incremental_download_bench >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
car="${1:-}"
if [[ -z "$car" ]]; then
  KELPO_WITH_NODE=1 bash tools/install-deps.sh
  (cd tools/fixtures && npm ci --no-audit --no-fund --silent)
  car="$work/bench.car"
  node tools/fixtures/generate.mjs --bench "$car" 100000
fi
"$build/bench/incremental_download_bench" "$car"
