#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, if it is not there yet:
# the MinGW-w64 cross compilers, Wine (32- and 64-bit), Xvfb, GoogleTest's
# sources and CMake, clang with libFuzzer and its symbolizer for the fuzz
# targets, and any further packages named on the command line.
# Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(cmake make g++ g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine64 wine32:i386 xvfb x11-utils googletest
          clang-14 libclang-rt-14-dev llvm-14 "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
