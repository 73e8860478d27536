#!/usr/bin/env bash
# Configures and builds one preset (windows, native or bench).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?preset}"
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" -- -k 0 | grep -vE '^\[[0-9]+/[0-9]+\] ' || true
test "${PIPESTATUS[0]}" -eq 0
