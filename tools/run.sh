#!/usr/bin/env bash
# Installs what the build needs, builds kelpo and starts it; arguments go to kelpo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -DKELPO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kelpo >/dev/null
exec ./build/kelpo "$@"
