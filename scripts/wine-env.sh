#!/usr/bin/env bash
# Sourced: the wine environment of one build tree. Creates the prefix on first
# use, headless (null display driver) and without prompts for optional parts,
# and points the shared-library folder at the build's bin folder.
#   source scripts/wine-env.sh build/windows
QV_BUILD_DIR="$(cd "${1:?build dir}" && pwd)"
export WINEPREFIX="$QV_BUILD_DIR/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

qv_wine_prefix() {
  if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qv-ready"
  fi
  mkdir -p "$QV_BUILD_DIR/bin"
  local shared
  shared="$(winepath -w "$QV_BUILD_DIR/bin" 2>/dev/null)\\"
  wine reg add 'HKCU\Software\Corvanthal\Shared\Paths' /v 'Shared DLLs' /d "$shared" /f >/dev/null 2>&1
  # A crashing program ends at once with a failure instead of waiting for the
  # debugger wine would start (a test would hang until its time-out).
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d "" /f >/dev/null 2>&1
}
