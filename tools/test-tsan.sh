#!/usr/bin/env bash
# Builds kelpo and its tests under ThreadSanitizer in their own folder and runs every test
# there, the end-to-end ones included (they run this build of the program in tmux, so a race
# in the program fails them too). The first report ends the process that made it, so any
# report fails the run. Not part of tools/test.sh: a third full build, for changes that touch
# threads (loads, the job queue, the terminal's input, live following, the test servers).
#   KELPO_JOBS            parallel jobs (default: the number of processors)
#   KELPO_TSAN_BUILD_DIR  the build folder (default build-tsan)
#   further arguments go to ctest (e.g. -R 'Download|ScreenHome' for a part of the suite)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KELPO_JOBS:-$(nproc)}
dir=${KELPO_TSAN_BUILD_DIR:-build-tsan}
# No -Werror here: g++ warns (-Wtsan) that it cannot instrument the fences in Boost.Asio's
# headers; the WebSocket client touches Asio's objects on its one I/O thread only (other
# threads only post to it and meet it under a mutex of ours), so they order nothing of ours.
cmake -S . -B "$dir" -DKELPO_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="" -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g1"
cmake --build "$dir" -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
