#!/usr/bin/env bash
# The emulator CTest runs Windows tests through: wine, in the build tree's own
# headless prefix, whether or not the caller sourced scripts/wine-env.sh.
exe="${1:?program}"
build="$(cd "$(dirname "$exe")/.." && pwd)"
source "$(dirname "$0")/wine-env.sh" "$build"
if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
  # Parallel tests may all find the prefix missing: one makes it.
  exec 9>"$build/.wineprefix.lock"
  flock 9
  [ -f "$WINEPREFIX/.qv-ready" ] || qv_wine_prefix
  flock -u 9
  exec 9>&-
fi
exec wine "$@"
