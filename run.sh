#!/usr/bin/env bash
# Installs what is missing, makes a Release build and starts the application.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh python3-nautilus

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLQ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

# The file-manager menus and the URL handler, per user; installing again changes nothing.
"$build/bin/lqbatchrename-finder" --install-integration

app="$build/bin/LQBatchRename"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Built the libraries and the file-manager helper in $build. There is no application program yet."
