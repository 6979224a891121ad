#!/usr/bin/env bash
# Builds the fuzz targets of the pure core (clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60),
# as many at once as there are cores. Each starts from its seed corpus in
# fuzz/corpus/ and keeps what it finds in build/fuzz/corpus/; a crash or a
# broken property is saved in build/fuzz/artifacts/ with the command that
# replays it. Exit status 1 when any target found something.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}/fuzz
seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac

"$root/scripts/install-deps.sh"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)"

targets=$(sed -n 's/^set(QVL_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")
mkdir -p "$build/artifacts" "$build/logs"
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}

run() {
  local t=$1
  mkdir -p "$build/corpus/$t"
  "$build/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
      >"$build/logs/$t.log" 2>&1
}

echo "fuzzing for ${seconds} s each: $targets"
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  run "$t" &
done
status=0
for job in $(jobs -p); do wait "$job" || true; done

printf '%-12s %14s %10s %6s %8s  %s\n' target executions exec/s cov added result
for t in $targets; do
  log=$build/logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: //p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  added=$(find "$build/corpus/$t" -type f | wc -l)
  artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
  if [ -n "$artifact" ]; then
    result="FOUND: replay with $build/${t}_fuzz $artifact"
    status=1
  elif [ -z "$runs" ]; then
    result="did not finish, see $log"
    status=1
  else
    result=clean
  fi
  printf '%-12s %14s %10s %6s %8s  %s\n' "$t" "${runs:--}" "${rate:--}" "${cov:--}" "$added" "$result"
done
if [ $status -ne 0 ]; then
  echo "A replay prints the broken property or the sanitizer's report; the full log is in $build/logs/."
fi
echo "To keep new inputs in the seed corpus: $build/TARGET_fuzz -merge=1 $root/fuzz/corpus/TARGET $build/corpus/TARGET"
exit $status
