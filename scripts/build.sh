#!/usr/bin/env bash
# Configures and builds the library for 32-bit (x86) and 64-bit (x64) Windows,
# leaving the deliverables in dist/x86 and dist/x64. Extra arguments go to
# CMake's configure step of both builds (for example -DQVL_BOOTSTRAP_PASSWORD=...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
jobs=$(nproc)

"$root/scripts/install-deps.sh"
for arch in x86 x64; do
  case $arch in x86) toolchain=mingw-i686 ;; x64) toolchain=mingw-x86_64 ;; esac
  cmake -S "$root" -B "$build/$arch" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" \
        -DQVL_WINEPREFIX="$build/wineprefix" -DQVL_DIST_DIR="$root/dist/$arch" "$@" >/dev/null
  cmake --build "$build/$arch" -j "$jobs"
done
