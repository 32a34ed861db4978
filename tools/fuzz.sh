#!/usr/bin/env bash
# Builds the fuzzers (clang-16, libFuzzer, ASan/UBSan) in build-fuzz and
# runs each one on its seed corpus under tests/fuzz/corpus/<target>/.
#   tools/fuzz.sh --short        a fixed number of runs per target with a fixed seed (for CI),
#                                from the committed seeds alone: the same inputs on every
#                                machine (but where a target's own threads make the paths
#                                differ), so a pass here is a pass there; about 20 s per
#                                target on a fast machine, capped at 90 s on a slow one
#   tools/fuzz.sh [seconds]      a longer run per target (default 300 s)
# Exits non-zero when a fuzzer finds a crash, a leak or a sanitizer report;
# the reproducer is left in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
short=false
case "${1:-}" in
  --short) seconds=90; short=true ;;
  "") ;;
  *[!0-9]*) echo "usage: $0 [--short | seconds]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

if ! command -v clang++-16 >/dev/null; then
  echo "fuzz: clang++-16 not found (install clang-16 and libclang-rt-16-dev)" >&2
  exit 1
fi

build_dir=${KELPO_FUZZ_BUILD_DIR:-build-fuzz}
# -O1 with line tables: about half the compile time of -O2 -g, and findings still name
# file and line.
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build_dir" -DKELPO_BUILD_FUZZ=ON \
  -DKELPO_BUILD_TESTS=OFF -DKELPO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
targets=(cbor_fuzz car_fuzz mst_fuzz key_decoder_fuzz config_fuzz lexicon_fuzz image_fuzz)
# Runs per target in the short pass: about 20 s each at the speed a fast machine fuzzes it.
declare -A short_runs=([cbor_fuzz]=1500000 [car_fuzz]=1200000 [mst_fuzz]=300000
  [key_decoder_fuzz]=700000 [config_fuzz]=150000 [lexicon_fuzz]=150000 [image_fuzz]=300000)
cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  work="$build_dir/corpus-work/$target"  # new inputs land here, not in the committed seeds
  findings="$build_dir/findings/$target"
  # The short pass starts from the committed seeds alone, as on a clean clone.
  if $short; then rm -rf "$work"; fi
  mkdir -p "$work" "$findings"
  run_args=()
  if $short; then
    # No reloading of the corpus folder, which goes by the clock.
    run_args=(-seed=1 -runs="${short_runs[$target]}" -reload=0)
    echo "fuzz: $target for ${short_runs[$target]} runs"
  else
    echo "fuzz: $target for ${seconds}s"
  fi
  if ! "$build_dir/tests/fuzz/$target" "${run_args[@]}" -max_total_time="$seconds" \
      -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$target" \
      >"$build_dir/$target.log" 2>&1; then
    echo "fuzz: $target FAILED; see $build_dir/$target.log and $findings/" >&2
    tail -n 30 "$build_dir/$target.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$build_dir/$target.log" | tail -n 2 || true
  fi
done
exit $status
