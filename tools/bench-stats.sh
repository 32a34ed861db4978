#!/usr/bin/env bash
# Whole-process benchmark of `kelpo stats` (and `stats --json`) against `kelpo dump --records`
# on the same repository: wall time and peak resident memory (/usr/bin/time -v), each the
# median of N runs in the same session on the same machine, and stats' time as a multiple of
# dump's (the goal is at most 1.5 x). Without a file, the repository is generated
# (tools/fixtures/generate.mjs --bench, kept in build-bench/repos between runs).
#   tools/bench-stats.sh [--runs N] [--build DIR] [records | repo.car]
#   (default: 5 runs, build-bench, 1000000 records)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
n=1000000
car=""
build=build-bench
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *.car) car="$1"; shift ;;
    *) n="$1"; shift ;;
  esac
done

if [[ "$build" == build-bench ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kelpo >/dev/null
kelpo="$PWD/$build/kelpo"

if [[ -z "$car" ]]; then
  repos="$build/repos"
  mkdir -p "$repos"
  car="$repos/bench-$n.car"
  if [[ ! -s "$car" ]]; then
    KELPO_WITH_NODE=1 bash tools/install-deps.sh
    (cd tools/fixtures && npm ci --no-audit --no-fund --silent)
    node --max-old-space-size=16384 tools/fixtures/generate.mjs --bench "$car.tmp" "$n" >/dev/null
    mv "$car.tmp" "$car"
  fi
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config"
"$kelpo" version >/dev/null 2>&1 || true  # first start writes the configuration

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command under /usr/bin/time -v; prints "<seconds> <peak kB>".
timed() {
  if ! /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>"$work/err"; then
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
read -r ss skb < <(measure "$kelpo" stats "$car")
head -1 "$work/out" | sed 's/^/  stats: /'
read -r js jkb < <(measure "$kelpo" stats --json "$car")

printf '%-34s %-10s %-10s %-10s\n' "$(basename "$car")" "s" "peak MB" "x dump"
awk -v ds="$ds" -v dkb="$dkb" -v ss="$ss" -v skb="$skb" -v js="$js" -v jkb="$jkb" 'BEGIN {
  printf "%-34s %-10.3f %-10.1f %-10s\n", "kelpo dump --records", ds, dkb / 1024, "1.00"
  printf "%-34s %-10.3f %-10.1f %-10.2f\n", "kelpo stats", ss, skb / 1024, ss / ds
  printf "%-34s %-10.3f %-10.1f %-10.2f\n", "kelpo stats --json", js, jkb / 1024, js / ds
  if (ss > 1.5 * ds) { print "stats takes more than 1.5 x the time of dump --records"; exit 1 }
}'
