#!/usr/bin/env bash
# Installs what the build needs, builds kelpo and its tests with warnings as errors, runs
# every test, then builds and runs them all once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (a separate build folder; any finding fails the run), and
# ends with a short fixed-seed run of each fuzzer. Fails when anything fails.
#   KELPO_JOBS            parallel jobs (default: the number of processors)
#   KELPO_BUILD_DIR       the plain build folder (default build)
#   KELPO_ASAN_BUILD_DIR  the sanitizer build folder (default build-asan)
#   KELPO_SKIP_SANITIZE=1 leave out the sanitizer pass (a quicker local run)
set -euo pipefail
cd "$(dirname "$0")/.."

KELPO_WITH_FUZZ=1 bash tools/install-deps.sh

jobs=${KELPO_JOBS:-$(nproc)}
started=$SECONDS
step() { echo "== $1 ($((SECONDS - started)) s)"; }

step "build with warnings as errors"
build_dir=${KELPO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DKELPO_BUILD_TESTS=ON -DKELPO_WERROR=ON
cmake --build "$build_dir" -j"$jobs"
step "tests"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"

if [[ "${KELPO_SKIP_SANITIZE:-}" != 1 ]]; then
  step "build under AddressSanitizer and UndefinedBehaviorSanitizer"
  asan_dir=${KELPO_ASAN_BUILD_DIR:-build-asan}
  # Unoptimised, with line tables only: a quarter of the compile time of -O2 -g under the
  # sanitizers, and the reports still name file and line.
  cmake -S . -B "$asan_dir" -DKELPO_BUILD_TESTS=ON -DKELPO_WERROR=ON -DKELPO_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
  cmake --build "$asan_dir" -j"$jobs"
  step "tests under the sanitizers"
  # Every report ends the process with an error: a test that finds one fails, and so
  # does a program the end-to-end tests run (its exit status or its screen is wrong).
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$asan_dir" --output-on-failure -j"$jobs"
fi

# A short, fixed-seed run of each fuzzer (clang build, separate folder).
if [[ -x tools/fuzz.sh ]]; then
  step "fuzzers"
  tools/fuzz.sh --short
fi
step "done"
