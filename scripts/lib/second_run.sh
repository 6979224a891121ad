# Sourced by scripts/test.sh. run_tests_twice TREE DIR JOBS runs the tests of
# one build tree, then the failed ones once more, and returns 1 when the tree
# failed. The second run is there for Wine's own failures to start or end a
# test program (the README's test-command section names them), which are
# told from a failure of the test by their signature in the first run:
#   - a program that crashed as it ended (ctest's "Exception: SegFault": the
#     Wine process itself died of SIGSEGV) after GoogleTest had printed that
#     every test passed;
#   - a program that never reached its main function (no "Running main()"
#     line), for a test that is a program run under Wine;
#   - a program that did not end before the test's timeout although
#     GoogleTest had printed that every test passed (ctest's "Timeout"): the
#     test's own work was done, and only the Wine process's end hung.
# Any other failure that a second run does not repeat is listed by name, and
# fails the tree when the test has the label "concurrency" (tests/CMakeLists.txt):
# a race that fails half the time must not pass three runs in four.
# The closing lines go to the array second_run_notes.
second_run_notes=()

run_tests_twice() {
  local tree=$1 dir=$2 jobs=$3
  local logs=$dir/Testing/Temporary
  mkdir -p "$logs"
  local first=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$logs/FirstRun.out" || first=$?
  cp "$logs/LastTest.log" "$logs/FirstTest.log" 2>/dev/null || : >"$logs/FirstTest.log"
  [ "$first" = 0 ] && return 0

  # A failure that is no test's (a test list that cannot be read, say).
  if ! grep '^ *[0-9]*/[0-9]* Test *#[0-9]*: .*\*\*\*' "$logs/FirstRun.out" |
       grep -vq '\*\*\*\(Skipped\|Not Run (Disabled)\) '; then
    second_run_notes+=("$tree: ctest failed before any test did (see its output above)")
    return 1
  fi
  echo "== tests: $tree, the failed ones once more"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --rerun-failed 2>&1 | tee "$logs/SecondRun.out" || :
  ctest --test-dir "$dir" -N -L '^concurrency$' -FA '.*' >"$logs/Concurrency.out"

  local kind name failed=0
  while IFS=$'\t' read -r kind name; do
    case $kind in
      wine-exit) second_run_notes+=("$tree: $name: Wine crashed as the program ended, after every test had passed; passed the second time") ;;
      wine-start) second_run_notes+=("$tree: $name: the program did not start under Wine; passed the second time") ;;
      wine-hang) second_run_notes+=("$tree: $name: Wine did not end the program after every test had passed; passed the second time") ;;
      flaky) second_run_notes+=("$tree: $name: FAILED, then passed") ;;
      race) second_run_notes+=("$tree: $name: FAILED, then passed: a concurrency test, so the run fails"); failed=1 ;;
      *) second_run_notes+=("$tree: $name: FAILED twice"); failed=1 ;;
    esac
  done < <(classify_second_run "$logs")
  return $failed
}

# Prints KIND<TAB>NAME for each test that failed in the first run: wine-exit,
# wine-start or wine-hang (the signatures above) when the second run passed, race or
# flaky when it passed after another failure, failed when it failed again.
classify_second_run() {
  awk '
    # ctest console lines: "12/265 Test  #25: NAME .....   Passed    0.16 sec"
    function number(line) { sub(/^ *[0-9]+\/[0-9]+ Test +#/, "", line); sub(/:.*/, "", line); return line }
    function outcome(line) {
      if (line ~ /\*\*\*Exception: SegFault/) return "segfault"
      if (line ~ /\*\*\*Timeout /) return "timeout"
      if (line ~ /  Passed +[0-9.]+ sec$/ || line ~ /\*\*\*(Skipped|Not Run \(Disabled\))/) return "passed"
      return "failed"
    }
    FILENAME ~ /FirstRun.out$/ && /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      n = number($0); first[n] = outcome($0); next
    }
    FILENAME ~ /SecondRun.out$/ && /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      second[number($0)] = outcome($0); next
    }
    FILENAME ~ /Concurrency.out$/ && /^ *Test +#[0-9]+: / {
      line = $0; sub(/^ *Test +#/, "", line); sub(/:.*/, "", line); racy[line] = 1; next
    }
    # ctest log: "25/265 Test: NAME", "Command: ...", "Output:", ..., "<end of output>"
    FILENAME ~ /FirstTest.log$/ {
      if (/^[0-9]+\/[0-9]+ Test: /) { n = $0; sub(/\/.*/, "", n); name[n] = substr($0, index($0, ": ") + 2); inout = 0 }
      else if (/^Command: "[^"]*\/wine-run\.sh" /) wine[n] = 1
      else if (/^Output:$/) inout = 1
      else if (/^<end of output>$/) inout = 0
      else if (inout && /^Running main\(\) from /) started[n] = 1
      else if (inout && /^\[  PASSED  \] [0-9]+ tests?\.$/) passed[n] = 1
      else if (inout && /^\[  FAILED  \] /) failedtest[n] = 1
    }
    END {
      for (n in first) {
        if (first[n] == "passed") continue
        if (second[n] != "passed") kind = "failed"
        else if (wine[n] && first[n] == "segfault" && passed[n] && !failedtest[n]) kind = "wine-exit"
        else if (wine[n] && first[n] == "timeout" && passed[n] && !failedtest[n]) kind = "wine-hang"
        else if (wine[n] && !started[n]) kind = "wine-start"
        else if (racy[n]) kind = "race"
        else kind = "flaky"
        printf "%s\t%s\n", kind, (n in name) ? name[n] : "test #" n
      }
    }' "$1/FirstRun.out" "$1/SecondRun.out" "$1/Concurrency.out" "$1/FirstTest.log" | sort -t $'\t' -k2
}
