#!/usr/bin/env bash
# Configures and builds the library for 32-bit (x86) and 64-bit (x64) Windows,
# leaving the deliverables in dist/x86 and dist/x64.
# Usage: scripts/build.sh [--arch x86|x64] [--target NAME]... [CONFIGURE-ARGUMENTS...]
#   --arch x86|x64  only that architecture
#   --target NAME   only that target and what it needs (again for more),
#                   for example --target Pilotex --target Qvl32; by default all
# Other arguments go to CMake's configure step (for example
# -DQVL_BOOTSTRAP_PASSWORD=...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
jobs=$(nproc)
archs=(x86 x64)
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] && [[ $2 == x86 || $2 == x64 ]] || { echo "build.sh: --arch x86 or --arch x64" >&2; exit 2; }
            archs=("$2"); shift 2 ;;
    --target) [ $# -ge 2 ] || { echo "build.sh: --target NAME" >&2; exit 2; }
              targets+=(--target "$2"); shift 2 ;;
    *) break ;;
  esac
done

"$root/scripts/install-deps.sh"
for arch in "${archs[@]}"; do
  case $arch in x86) toolchain=mingw-i686 ;; x64) toolchain=mingw-x86_64 ;; esac
  cmake -S "$root" -B "$build/$arch" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" \
        -DQVL_WINEPREFIX="$build/wineprefix" -DQVL_DIST_DIR="$root/dist/$arch" "$@" >/dev/null
  cmake --build "$build/$arch" -j "$jobs" "${targets[@]}"
done
