#!/usr/bin/env bash
# Builds everything and runs every test: the pure core on the host under
# AddressSanitizer and UndefinedBehaviorSanitizer (its unit tests, and its fuzz
# targets on their seed corpora), then the x86 and x64 builds
# under Wine, with an Xvfb display of their own for the windows they show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
jobs=$(nproc)
prefix=$build/wineprefix

"$root/scripts/build.sh" "$@"

cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/host" -j "$jobs"
# The fuzz targets, built with clang; here each only replays its seed corpus.
cmake -S "$root/fuzz" -B "$build/fuzz" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/fuzz" -j "$jobs"

# A display of the tests' own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# One prefix and one wineserver for the whole run.
"$root/tests/support/wine-run.sh" "$prefix" --prepare
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -p
# The first program starts Wine's own services; many test programs starting
# them at once can hang, so one goes first.
"$root/tests/support/wine-run.sh" "$prefix" cmd /c exit >/dev/null 2>&1

status=0
for tree in host fuzz x86 x64; do
  echo "== tests: $tree"
  ctest --test-dir "$build/$tree" --output-on-failure -j "$((jobs * 2))" || status=1
done
exit $status
