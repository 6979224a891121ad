#!/usr/bin/env bash
# Measures the user file's speed on both architectures (not part of the test
# command): read calls per scan, a full scan against a bare 64 KiB read loop,
# several processes at once, the processor time of a waiter, Delete against
# a bare read-and-write pass, the key query of services against QvlTestKeys,
# one derivation of a password against one scan, and the journal's cost: a
# sign-in's stamp and that Delete each with their journal against the same
# change without it (and what one flush costs here). Every figure is a ratio
# or a count measured side by side in one run. Its last lines, two per
# architecture:
#   bench x86: reads=N scan=R procs8=R boxes=N waiter=R delete=R query=R journal_stamp=R journal_delete=R
#   bench derive x86: derive=R
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
prefix=$build/bench-prefix

"$root/scripts/build.sh" >/dev/null
for arch in x86 x64; do cmake --build "$build/$arch" --target qvl_bench >/dev/null; done
"$root/tests/support/wine-run.sh" "$prefix" --prepare

# The "User file is locked." question needs a display to be shown and counted.
. "$root/scripts/lib/display.sh"
start_virtual_display
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; stop_virtual_display' EXIT
WINEPREFIX=$prefix wineserver -p

work=$build/bench-work
mkdir -p "$work"
winpath() { echo "Z:$1" | tr / '\\'; }
lines=()
for arch in x86 x64; do
  out=$("$root/tests/support/wine-run.sh" "$prefix" "$build/$arch/bench/qvl_bench.exe" \
        "$(winpath "$root/dist/$arch/Qvl32.dll")" "$(winpath "$work/$arch")" "$arch" | tr -d '\r')
  echo "$out" | grep -v '^bench '
  lines+=("$(echo "$out" | grep '^bench ')")
done
printf '%s\n' "${lines[@]}"
