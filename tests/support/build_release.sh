#!/bin/sh
# Builds Qvl32.dll of an earlier release from the repository's own history,
# once per build tree: the tests show what a copy of that version on the same
# share does with a user file of this one.
# Usage: build_release.sh SOURCE_ROOT COMMIT TOOLCHAIN SCRAMBLE_CONSTANT OUT_DIR
# Leaves OUT_DIR/dist/Qvl32.dll; a tree already built from COMMIT is kept.
set -eu
root=$1 commit=$2 toolchain=$3 constant=$4 out=$5

if [ -f "$out/dist/Qvl32.dll" ] && [ "$(cat "$out/commit" 2>/dev/null)" = "$commit" ]; then
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/src"
git -C "$root" archive "$commit" | tar -x -C "$out/src"
# A build of its own, not a part of the make that runs this script.
unset MAKEFLAGS MFLAGS MAKELEVEL
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
# The same scramble constant as this build, or the earlier copy could read
# nothing of the file; the bootstrap password is left out (it would show on
# the command line, and the tests never let that copy create a file).
if ! cmake -S "$out/src" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
       -DCMAKE_TOOLCHAIN_FILE="$out/src/cmake/$toolchain.cmake" -DQVL_SCRAMBLE_CONSTANT="$constant" \
       -DQVL_DIST_DIR="$out/dist" >"$out/build.log" 2>&1 ||
   ! cmake --build "$out/build" --target Qvl32 -j "$jobs" >>"$out/build.log" 2>&1; then
  cat "$out/build.log" >&2
  echo "build_release.sh: the release at $commit did not build" >&2
  exit 1
fi
# Only the deliverables are kept.
rm -rf "$out/src" "$out/build"
echo "$commit" >"$out/commit"
