#!/usr/bin/env bash
# Whole-process benchmark of `kelpo lint` against `kelpo dump --records` on the same
# generated repository (tools/fixtures/generate.mjs --bench, kept in build-bench/repos between
# runs): wall time and peak resident memory (/usr/bin/time -v), each the median of N runs in
# the same session on the same machine, and lint's time as a multiple of dump's (the goal is
# at most 2 x). Also `kelpo dump --jsonl --validate`, for what the per-line verdict costs.
#   tools/bench-lint.sh [--runs N] [records]   (default: 5 runs, 100000 records)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
n=100000
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) n="$1"; shift ;;
  esac
done

KELPO_WITH_NODE=1 bash tools/install-deps.sh
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelpo >/dev/null
kelpo="$PWD/$build/kelpo"

repos="$build/repos"
mkdir -p "$repos"
car="$repos/bench-$n.car"
if [[ ! -s "$car" ]]; then
  (cd tools/fixtures && npm ci --no-audit --no-fund --silent)
  node --max-old-space-size=16384 tools/fixtures/generate.mjs --bench "$car.tmp" "$n" >/dev/null
  mv "$car.tmp" "$car"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config"
"$kelpo" version >/dev/null 2>&1 || true  # first start writes the configuration

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command under /usr/bin/time -v; prints "<seconds> <peak kB>". Exit status 1 is
# accepted: lint says so when it finds problems.
timed() {
  local status=0
  /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>"$work/err" || status=$?
  if [[ $status -gt 1 ]]; then
    echo "failed: $*" >&2
    cat "$work/err" >&2
    return 1
  fi
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { kb = $2 }
              END { printf "%.3f %d\n", s, kb }' "$work/time"
}

measure() {
  : >"$work/runs"
  for _ in $(seq "$runs"); do timed "$@" >>"$work/runs"; done
  echo "$(cut -d' ' -f1 "$work/runs" | median) $(cut -d' ' -f2 "$work/runs" | median)"
}

read -r ds dkb < <(measure "$kelpo" dump --records "$car")
read -r ls lkb < <(measure "$kelpo" lint "$car")
tail -2 "$work/out" | sed 's/^/  lint: /'
read -r vs vkb < <(measure "$kelpo" dump --jsonl --validate "$car")

printf '%-34s %-10s %-10s %-10s\n' "bench-$n.car" "s" "peak MB" "x dump"
awk -v ds="$ds" -v dkb="$dkb" -v ls="$ls" -v lkb="$lkb" -v vs="$vs" -v vkb="$vkb" 'BEGIN {
  printf "%-34s %-10.3f %-10.1f %-10s\n", "kelpo dump --records", ds, dkb / 1024, "1.00"
  printf "%-34s %-10.3f %-10.1f %-10.2f\n", "kelpo lint", ls, lkb / 1024, ls / ds
  printf "%-34s %-10.3f %-10.1f %-10.2f\n", "kelpo dump --jsonl --validate", vs, vkb / 1024, vs / ds
  if (ls > 2 * ds) { print "lint takes more than 2 x the time of dump --records"; exit 1 }
}'
