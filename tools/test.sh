#!/usr/bin/env bash
# Installs what the build needs, builds kelpo and its tests, and runs every test.
# Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

KELPO_WITH_FUZZ=1 bash tools/install-deps.sh

build_dir=${KELPO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DKELPO_BUILD_TESTS=ON
cmake --build "$build_dir" -j"$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"

# A short, fixed-seed run of each decoder fuzzer (clang build, separate folder).
if [[ -x tools/fuzz.sh ]]; then
  tools/fuzz.sh --short
fi
