#!/usr/bin/env bash
# Builds everything, makes the release package, and runs every test: the pure
# core on the host under AddressSanitizer and UndefinedBehaviorSanitizer (its
# unit tests, and its fuzz targets on their seed corpora), then the x86 and x64
# builds under Wine, with an Xvfb display of their own for the windows they
# show. A skipped test is listed with the reason it gave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
jobs=$(nproc)
# Two prefixes: the tests that turn on ProtectPasswords in the settings file
# have one of their own, so that no program of the other tests (qvladm reads
# the settings file whenever it starts) ever sees that setting.
prefixes=("$build/wineprefix" "$build/wineprefix-protect")

"$root/scripts/package.sh" "$@"

cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/host" -j "$jobs"
# The fuzz targets, built with clang; here each only replays its seed corpus.
cmake -S "$root/fuzz" -B "$build/fuzz" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/fuzz" -j "$jobs"

. "$root/scripts/lib/display.sh"
start_virtual_display
cleanup() {
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; done
  stop_virtual_display
}
trap cleanup EXIT

# Each prefix with one wineserver for the whole run.
for prefix in "${prefixes[@]}"; do
  "$root/tests/support/wine-run.sh" "$prefix" --prepare
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -p
  # The first program starts Wine's own services; many test programs starting
  # them at once can hang, so one goes first.
  "$root/tests/support/wine-run.sh" "$prefix" cmd /c exit >/dev/null 2>&1
done

# The reasons skipped tests gave, from ctest's log of the first run: a
# GoogleTest skip's message, or a script's "SKIP: ..." line.
say_why_skipped() {
  [ -f "$1/Testing/Temporary/FirstTest.log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /: Skipped$/ { if ((getline reason) > 0) why[name] = reason }
    /^SKIP: / { why[name] = substr($0, 7) }
    END { for (n in why) printf "   skipped: %s: %s\n", n, why[n] }' "$1/Testing/Temporary/FirstTest.log" | sort
}

. "$root/scripts/lib/second_run.sh"
status=0
for tree in host fuzz x86 x64; do
  echo "== tests: $tree"
  run_tests_twice "$tree" "$build/$tree" "$((jobs * 2))" || status=1
  say_why_skipped "$build/$tree"
done
if [ ${#second_run_notes[@]} -gt 0 ]; then
  echo "== tests that failed once"
  printf '   %s\n' "${second_run_notes[@]}"
fi
exit $status
