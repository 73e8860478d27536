#!/usr/bin/env bash
# The main job: set-up, the Windows build, then the host playing its demo into
# the plugin under wine. Arguments go to velmora.exe (default: play).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh windows
source scripts/wine-env.sh build/windows
qv_wine_prefix
if [ "$#" -eq 0 ]; then set -- play; fi
# Run from build/: what the host writes (velmora-play.csv, .svg) lands there.
cd build
wine windows/bin/velmora.exe "$@"
