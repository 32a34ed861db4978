#!/usr/bin/env bash
# Whole-process unpack benchmark: generates a repository of N records (default 100,000),
# times `kelpo dump --records` on it against the reference JavaScript implementation on the
# same file, checks that both decode it identically, and runs the in-process benchmark.
#   tools/bench-unpack.sh [records]
set -euo pipefail
cd "$(dirname "$0")/.."
records="${1:-100000}"
KELPO_WITH_NODE=1 bash tools/install-deps.sh
(cd tools/fixtures && npm ci --no-audit --no-fund --silent)

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelpo unpack_bench >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
car="$work/bench.car"
node tools/fixtures/generate.mjs --bench "$car" "$records"
export HOME="$work/home"
mkdir -p "$HOME/.config"

echo "== kelpo dump --records (best of 3)"
best=""
for _ in 1 2 3; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/kelpo" dump --records "$car" >"$work/dump.json"
  read -r secs kb <"$work/time"
  if [[ -z "$best" ]] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; peak=$kb; fi
done
bytes=$(stat -c %s "$car")
awk -v s="$best" -v kb="$peak" -v n="$records" -v b="$bytes" 'BEGIN{
  printf "seconds %.3f  records/s %d  MB/s %.1f  peak RSS %d MB (%.2f x the CAR)\n",
         s, n/s, b/1e6/s, kb/1024, kb*1024/b }'

echo "== reference implementation (best of 3)"
node tools/fixtures/reference-unpack.mjs "$car" 3

echo "== same output"
node tools/fixtures/compare-dump.mjs "$car" "$work/dump.json"

echo "== in-process benchmark"
KELPO_BENCH_CAR="$car" "$build/bench/unpack_bench"
