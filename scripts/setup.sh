#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build and test: packages, then nothing else.
# Idempotent and quiet when everything is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32:i386
  zlib1g-dev libpng-dev libfreetype-dev
  libagg-dev libcairo2-dev libpixman-1-dev
  fonts-dejavu-core fonts-open-sans fonts-freefont-otf
  pkgconf
)

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then need_i386=1; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "$need_i386" -eq 1 ] || [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]:-i386 architecture}"
  if [ "$need_i386" -eq 1 ]; then $SUDO dpkg --add-architecture i386; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
