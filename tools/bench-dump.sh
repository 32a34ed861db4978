#!/usr/bin/env bash
# Whole-process benchmark of kelpo dump's output modes on one repository: time (median of 5)
# and peak memory of --records, --jsonl and --records --pretty against the CAR's size, and
# how soon the first JSON line is out compared with the whole run.
#   tools/bench-dump.sh [repo.car]      (without a file: a generated 100,000-record one)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelpo >/dev/null
kelpo="$build/kelpo"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
car="${1:-}"
if [[ -z "$car" ]]; then
  KELPO_WITH_NODE=1 bash tools/install-deps.sh
  (cd tools/fixtures && npm ci --no-audit --no-fund --silent)
  car="$work/bench.car"
  node tools/fixtures/generate.mjs --bench "$car" 100000
fi
export HOME="$work/home"
mkdir -p "$HOME/.config"
"$kelpo" dump "$car" >/dev/null 2>&1  # first start: writes the configuration
bytes=$(stat -c %s "$car")

for mode in "--records" "--jsonl" "--records --pretty"; do
  : >"$work/times"
  for _ in 1 2 3 4 5; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -a -o "$work/times" "$kelpo" dump $mode "$car" >/dev/null
  done
  sort -n "$work/times" | awk -v m="$mode" -v b="$bytes" 'NR == 3 {
    printf "%-20s median %.3f s  peak RSS %d MB (%.2f x the CAR)\n", m, $1, $2 / 1024, $2 * 1024 / b }'
done

python3 - "$kelpo" "$car" <<'PY'
import subprocess, sys, time
start = time.monotonic()
p = subprocess.Popen([sys.argv[1], "dump", "--jsonl", sys.argv[2]], stdout=subprocess.PIPE)
p.stdout.readline()
first = time.monotonic() - start
lines = 1 + sum(1 for _ in p.stdout)
p.wait()
print(f"--jsonl: first line after {first:.3f} s, all {lines} lines after {time.monotonic() - start:.3f} s")
PY
