#!/bin/sh
# A build tree of one's own (plain cmake, no scripts) keeps its deliverables
# to itself: configuring one fills its own dist/ and leaves the repository's
# dist/ as it was.
# Usage: check_own_tree.sh SOURCE_ROOT TOOLCHAIN_FILE SCRATCH
set -eu
root=$1 toolchain=$2 scratch=$3
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$scratch"
before=$(ls -l --time-style=full-iso -R "$root/dist" 2>/dev/null || true)
cmake -S "$root" -B "$scratch" -DCMAKE_TOOLCHAIN_FILE="$toolchain" >"$scratch.log" 2>&1 ||
  { cat "$scratch.log"; fail "the tree does not configure"; }
for f in qvl32.h qvl32.def qvl32.pc; do
  [ -f "$scratch/dist/$f" ] || fail "the tree's own dist/ lacks $f"
done
after=$(ls -l --time-style=full-iso -R "$root/dist" 2>/dev/null || true)
[ "$before" = "$after" ] || fail "configuring a tree of one's own changed $root/dist"
rm -rf "$scratch" "$scratch.log"
echo "OK: a build tree of one's own leaves its deliverables in its own dist/"
