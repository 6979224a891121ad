#!/usr/bin/env bash
# The shared user file under load, under kills and under power cuts, large:
# the tests of tests/userstore/sharing_test.cpp and cutwrite_test.cpp on both
# architectures with
#   QVL_STRESS_PROCESSES x QVL_STRESS_SIGNINS failed sign-ins at once (8 x 50)
#     while QVL_STRESS_ASKERS processes ask QvlTestKeys (4),
#   QVL_KILL_TRIALS kills of each kind (100): of a sign-in, a password
#     change, a delete (on a file of QVL_KILL_ACCOUNTS accounts, 200), an
#     import of QVL_KILL_IMPORT accounts (500) and a holder of the file while
#     another waits,
#   power cuts in seven operations at every 512-byte boundary of every call
#     (QVL_SWEEP_SECTORS, 0: all) and at QVL_SWEEP_BYTES single bytes (64),
# and prints what each did. Set any of these to change a figure, and
# QVL_STRESS_SEED to repeat the random moments of an earlier run (each test
# prints its seed), QVL_SWEEP_SEED the single bytes. Runs on a virtual display
# and a Wine prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
prefix=$build/stress-prefix

"$root/scripts/build.sh"
"$root/tests/support/wine-run.sh" "$prefix" --prepare
. "$root/scripts/lib/display.sh"
start_virtual_display
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; stop_virtual_display' EXIT

export QVL_STRESS_PROCESSES=${QVL_STRESS_PROCESSES:-8} QVL_STRESS_SIGNINS=${QVL_STRESS_SIGNINS:-50}
export QVL_STRESS_ASKERS=${QVL_STRESS_ASKERS:-4} QVL_KILL_TRIALS=${QVL_KILL_TRIALS:-100}
export QVL_KILL_ACCOUNTS=${QVL_KILL_ACCOUNTS:-200} QVL_KILL_IMPORT=${QVL_KILL_IMPORT:-500}
export QVL_SWEEP_SECTORS=${QVL_SWEEP_SECTORS:-0} QVL_SWEEP_BYTES=${QVL_SWEEP_BYTES:-64}
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -p

status=0
for arch in x86 x64; do
  for tests in sharing cutwrite; do
    echo "== $arch: $tests"
    log=$build/stress-$arch-$tests.log
    start=$(date +%s)
    if "$root/tests/support/wine-run.sh" "$prefix" "$build/$arch/tests/${tests}_tests.exe" >"$log" 2>&1; then
      result=passed
    else
      result="FAILED (see $log)"
      status=1
    fi
    sed -n 's/^figures: //p' "$log" | grep -v ': seed '
    grep -E '^\[  FAILED  \]' "$log" || true
    echo "$arch $tests: $result in $(( $(date +%s) - start )) s; seeds: $(sed -n 's/^figures: \(.*\): seed \(.*\)$/\1 \2/p' "$log" | paste -sd, -)"
  done
done
exit $status
