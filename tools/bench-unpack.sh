#!/usr/bin/env bash
# Whole-process benchmarks of big repositories, each figure the median of 5 runs in the same
# session on the same machine:
#   - `kelpo dump --records` on a generated repository of N records: wall time and peak
#     resident memory (/usr/bin/time -v), against the reference JavaScript implementation
#     loading and printing the same file (one load per process, node's start included);
#   - opening the same file in the full-screen program (`kelpo ui <file>` in tmux): the time
#     until the listing shows, and the memory the process holds then;
#   - that kelpo and the reference decode it identically (up to --compare-max records).
# Repositories come from the deterministic generator (tools/fixtures/generate.mjs --bench) and
# are kept in build-bench/repos between runs. hyperfine, when installed, adds its statistics.
# The reference runs on sizes up to --reference-max records (default 100000: at a million it
# takes minutes a run).
#   tools/bench-unpack.sh [--runs N] [--reference-max N] [records ...]   (default: 100000 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
reference_max=100000
compare_max=100000
sizes=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --reference-max) reference_max="$2"; shift 2 ;;
    --compare-max) compare_max="$2"; shift 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[[ ${#sizes[@]} -gt 0 ]] || sizes=(100000 1000000)

KELPO_WITH_NODE=1 bash tools/install-deps.sh
(cd tools/fixtures && npm ci --no-audit --no-fund --silent)

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELPO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelpo unpack_bench >/dev/null
kelpo="$PWD/$build/kelpo"

repos="$build/repos"
mkdir -p "$repos"
work="$(mktemp -d)"
session="kelpo-bench-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command under /usr/bin/time -v; prints "<seconds> <peak kB>".
timed() {
  /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    return 1
  }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { kb = $2 }
              END { printf "%.3f %d\n", s, kb }' "$work/time"
}

# Opens the file in the full-screen program; prints "<seconds until the listing shows> <kB held
# then>". The listing's title names the file once it is on display.
open_in_ui() {
  local car="$1" start end pid
  tmux kill-session -t "$session" 2>/dev/null || true
  start=$(date +%s.%N)
  tmux new-session -d -s "$session" -x 200 -y 50 "exec '$kelpo' ui '$car'"
  until tmux capture-pane -p -t "$session" 2>/dev/null | grep -qF "$(basename "$car") (did:"; do
    sleep 0.01
    if ! tmux has-session -t "$session" 2>/dev/null; then echo "kelpo ended" >&2; return 1; fi
  done
  end=$(date +%s.%N)
  pid=$(tmux list-panes -t "$session" -F '#{pane_pid}')
  local rss
  rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
  tmux kill-session -t "$session"
  awk -v a="$start" -v b="$end" -v r="$rss" 'BEGIN { printf "%.3f %d\n", b - a, r }'
}

declare -A dump_s dump_kb
printf '%-9s %-10s %-22s %-22s %-26s\n' records "CAR MB" "dump s (peak x CAR)" "reference s (x kelpo)" "opencar s (x dump, held x CAR)"
for n in "${sizes[@]}"; do
  car="$repos/bench-$n.car"
  if [[ ! -s "$car" ]]; then
    node --max-old-space-size=16384 tools/fixtures/generate.mjs --bench "$car.tmp" "$n" >/dev/null
    mv "$car.tmp" "$car"
  fi
  bytes=$(stat -c %s "$car")

  : >"$work/dump"
  for _ in $(seq "$runs"); do timed "$kelpo" dump --records "$car" >>"$work/dump"; done
  cp "$work/out" "$work/dump-$n.json"
  ds=$(cut -d' ' -f1 "$work/dump" | median)
  dkb=$(cut -d' ' -f2 "$work/dump" | median)
  dump_s[$n]=$ds
  dump_kb[$n]=$dkb

  ref="-"
  if [[ $n -le $reference_max ]]; then
    : >"$work/ref"
    for _ in $(seq "$runs"); do
      timed node --max-old-space-size=16384 tools/fixtures/reference-unpack.mjs "$car" 1 >>"$work/ref"
    done
    rs=$(cut -d' ' -f1 "$work/ref" | median)
    ref=$(awk -v r="$rs" -v d="$ds" 'BEGIN { printf "%.2f (%.1f x)", r, r / d }')
  fi

  : >"$work/ui"
  for _ in $(seq "$runs"); do open_in_ui "$car" >>"$work/ui"; done
  us=$(cut -d' ' -f1 "$work/ui" | median)
  ukb=$(cut -d' ' -f2 "$work/ui" | median)

  awk -v n="$n" -v b="$bytes" -v ds="$ds" -v dkb="$dkb" -v ref="$ref" -v us="$us" -v ukb="$ukb" 'BEGIN {
    printf "%-9d %-10.1f %-22s %-22s %-26s\n", n, b / 1e6,
      sprintf("%.3f (%.2f x)", ds, dkb * 1024 / b), ref,
      sprintf("%.3f (%.2f x, %.2f x)", us, us / ds, ukb * 1024 / b) }'

  if [[ $n -le $compare_max ]]; then
    node --max-old-space-size=16384 tools/fixtures/compare-dump.mjs "$car" "$work/dump-$n.json" >/dev/null ||
      echo "  kelpo and the reference decode bench-$n.car differently" >&2
  fi
  if command -v hyperfine >/dev/null; then
    hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/hf-$n.json" \
      "'$kelpo' dump --records '$car' > /dev/null" >/dev/null 2>&1 &&
      awk -F': ' '/"median"/ { gsub(/[ ,]/, "", $2); printf "  hyperfine median: %.3f s\n", $2; exit }' "$work/hf-$n.json"
  fi
done

# Growth with the repository: the peak per record between the smallest and the largest size.
if [[ ${#sizes[@]} -ge 2 ]]; then
  small=${sizes[0]}
  large=${sizes[${#sizes[@]} - 1]}
  awk -v a="$small" -v b="$large" -v sa="${dump_s[$small]}" -v sb="${dump_s[$large]}" \
      -v ka="${dump_kb[$small]}" -v kb="${dump_kb[$large]}" 'BEGIN {
    printf "dump --records: %d records take %.1f x the time of %d; peak grows by %.0f bytes per record\n",
      b, sb / sa, a, (kb - ka) * 1024 / (b - a) }'
fi

echo "== in-process benchmark (bench/unpack_bench) on bench-${sizes[0]}.car"
KELPO_BENCH_CAR="$repos/bench-${sizes[0]}.car" "$build/bench/unpack_bench"
