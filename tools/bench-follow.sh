#!/usr/bin/env bash
# The live follow's benchmark: other accounts' frames skipped a second, the followed account's
# verified commits applied a second, and a lone commit's time from its frame being sent to its
# being applied; against the tests' live PDS in the same process, all on one processor.
#   tools/bench-follow.sh [frames] [commits]   (defaults 50,000 and 2,000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target live_follow_bench >/dev/null
KELPO_BENCH_FRAMES="${1:-50000}" KELPO_BENCH_COMMITS="${2:-2000}" "$build/bench/live_follow_bench"
