#!/usr/bin/env bash
# Configures and builds one preset (windows, native or bench).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?preset}"
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset" >/dev/null
fi
# Progress lines are dropped; errors and warnings stay. The build's own
# status decides (pipefail), not the filter's.
cmake --build --preset "$preset" -- -k 0 2>&1 | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
