#!/usr/bin/env bash
# Installs what is missing, makes a Release build and starts the application.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh python3-nautilus

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLQ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

# Per user, and installing again changes nothing: the .desktop file that starts the built program and
# handles the lqbatchrename: URLs, its hicolor icon, and the file-manager menus.
"$build/bin/lqbatchrename-finder" --install-integration

# A running instance takes the URL or the activation over from this start, which then ends.
exec "$build/bin/LQBatchRename" "$@"
