#!/usr/bin/env bash
# Every test: set-up, both builds, the native tests, then all tests under wine.
# Ends with one line that counts what passed and what failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/setup.sh || exit 1
jobs="$(nproc)"

status=0
bash scripts/build.sh native || status=1
bash scripts/build.sh windows || status=1
if [ "$status" -ne 0 ]; then
  echo "build failed"
  echo "tests: 0 passed, 1 failed"
  exit 1
fi

logs="$root/build/test-logs"
rm -rf "$logs"; mkdir -p "$logs"

echo "== native tests"
(cd build/native && ctest -j "$jobs" --output-on-failure) || status=1
cp build/native/Testing/Temporary/LastTest.log "$logs/native.log"

echo "== windows tests (wine)"
source scripts/wine-env.sh build/windows
qv_wine_prefix
wineserver -p
# One program first, so that wine's desktop is up before tests make windows in parallel.
wine cmd.exe /c exit >/dev/null 2>&1 || true
(cd build/windows && ctest -j "$jobs" --output-on-failure) || status=1
cp build/windows/Testing/Temporary/LastTest.log "$logs/windows.log"
wineserver -k 2>/dev/null || true

bash scripts/count-results.sh "$logs/native.log" "$logs/windows.log"
count_status=$?
if [ "$status" -eq 0 ] && [ "$count_status" -ne 0 ]; then status=1; fi
exit "$status"
