#!/bin/sh
# Installs the build into a scratch prefix, builds the tiny application
# against the installed CMake package, and runs it under Wine next to the DLL.
# Usage: check_kit.sh BUILD_DIR TOOLCHAIN_FILE WINE_RUN WINEPREFIX SCRATCH
set -eu
build=$1 toolchain=$2 wine_run=$3 wineprefix=$4 scratch=$5
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/Qvl32.dll bin/Pilotex.exe bin/qvladm.exe include/qvl32.h lib/libQvl32.dll.a lib/qvl32.def lib/cmake/Qvl32/Qvl32Config.cmake; do
  [ -f "$scratch/prefix/$f" ] || { echo "FAIL: the install lacks $f"; exit 1; }
done
cmake -S "$(dirname "$0")" -B "$scratch/app" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/app" >/dev/null
cp "$scratch/prefix/bin/Qvl32.dll" "$scratch/app/"
"$wine_run" "$wineprefix" "$scratch/app/kitapp.exe"
echo "OK: an application built against the installed package runs"
