#!/bin/sh
# Builds the tiny application against a developer kit laid out as an install
# tree (bin/, include/, lib/), as an application developer would: once through
# the kit's CMake package, once with pkg-config and the bare compiler; and runs
# each build under Wine beside the kit's DLL.
# Usage: check_kit.sh KIT x86|x64 WINE_RUN WINEPREFIX SCRATCH
set -eu
kit=$1 arch=$2 wine_run=$3 wineprefix=$4 scratch=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case $arch in
  x86) triplet=i686-w64-mingw32 toolchain=$root/cmake/mingw-i686.cmake ;;
  x64) triplet=x86_64-w64-mingw32 toolchain=$root/cmake/mingw-x86_64.cmake ;;
  *) echo "FAIL: unknown architecture $arch"; exit 1 ;;
esac
fail() { echo "FAIL: $*"; exit 1; }

for f in bin/Qvl32.dll bin/Qvl32.dll.debug bin/Pilotex.exe bin/Pilotex.exe.debug bin/qvladm.exe bin/qvladm.exe.debug include/qvl32.h \
         lib/libQvl32.dll.a lib/Qvl32.lib lib/qvl32.def lib/pkgconfig/qvl32.pc \
         lib/cmake/Qvl32/Qvl32Config.cmake lib/cmake/Qvl32/Qvl32ConfigVersion.cmake; do
  [ -f "$kit/$f" ] || fail "the kit lacks $f"
done
rm -rf "$scratch"
mkdir -p "$scratch"

# Through the CMake package.
cmake -S "$here" -B "$scratch/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_BUILD_TYPE=Release >"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log"; fail "find_package(Qvl32) did not configure"; }
cmake --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1 || { cat "$scratch/cmake.log"; fail "the CMake build failed"; }
cp "$kit/bin/Qvl32.dll" "$scratch/cmake/"
"$wine_run" "$wineprefix" "$scratch/cmake/kitapp.exe" || fail "the application built with CMake failed"

# With pkg-config and the compiler alone; only the kit's .pc file is seen.
pc() { PKG_CONFIG_LIBDIR="$kit/lib/pkgconfig" PKG_CONFIG_PATH= pkg-config "$@" qvl32; }
cflags=$(pc --cflags) libs=$(pc --libs) version=$(pc --modversion) ||
  fail "pkg-config does not know qvl32"
mkdir -p "$scratch/pc"
# shellcheck disable=SC2086 # the flags are words
"$triplet-gcc-posix" -Wall -Wextra -Werror $cflags -c "$here/kitc.c" -o "$scratch/pc/kitc.o"
# shellcheck disable=SC2086
"$triplet-g++-posix" -Wall -Wextra -Werror $cflags -DKIT_PACKAGE_VERSION="\"$version\"" \
    "$here/kitapp.cpp" "$scratch/pc/kitc.o" -o "$scratch/pc/kitapp.exe" -static $libs -lversion ||
  fail "the application does not build with pkg-config's flags"
cp "$kit/bin/Qvl32.dll" "$scratch/pc/"
"$wine_run" "$wineprefix" "$scratch/pc/kitapp.exe" || fail "the application built with pkg-config failed"
echo "OK: an application built against the $arch kit with CMake and with pkg-config runs"
