#!/usr/bin/env bash
# Installs what is missing, builds every target with the sanitizers on and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLQ_SANITIZE=ON >/dev/null
cmake --build "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# With CI set (as .ci/run and CI machines do) or LQ_FULL_TEST_RUN=1, a test that cannot run here
# (no root for mounts, a missing tool) fails; otherwise it is skipped, named at the end of its
# program's output, and the program shows as skipped in CTest's summary (`ctest -L privileged`
# runs the programs with such tests).
cd "$build"
set +e
ctest --output-on-failure -j"$(nproc)"
exit $?
