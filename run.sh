#!/usr/bin/env bash
# Installs what is missing, makes a Release build and starts the application.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh python3-nautilus

# Only the program and its file-manager helper: no tests, no benchmarks, no other tools.
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLQ_BUILD_TESTS=OFF -DLQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target LQBatchRename lqbatchrename-finder

# The file-manager integration (the .desktop file that starts the built program and handles the
# lqbatchrename: URLs, its icon, the menus of the four file managers) is installed by the settings'
# switch. Once the switch is on, each start installs it again, so the menus name this build.
if "$build/bin/lqbatchrename-finder" visible; then
    "$build/bin/lqbatchrename-finder" --install-integration
fi

# A running instance takes the URL or the activation over from this start, which then ends.
exec "$build/bin/LQBatchRename" "$@"
