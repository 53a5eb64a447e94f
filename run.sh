#!/usr/bin/env bash
# Installs what is missing, makes a Release build and starts the application.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLQ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

app="$build/App/LQBatchRename"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Built the libraries in $build. There is no application program yet: only the libraries exist."
