#!/bin/sh
# Builds and packages the sources of ROOT once more, in a folder of another
# name and depth and at another time, with the commit time EPOCH that ROOT's
# build used, and compares what it makes with ROOT's dist/ byte for byte:
# every file of dist/x86 and dist/x64 (the DLLs, programs, debug files, import
# libraries, header, export list and pkg-config file), the release zip and its
# SHA256SUMS. Only the deliverables are built there, not the tests.
# Usage: check_reproducible.sh ROOT EPOCH SCRATCH
set -eu
root=$1 epoch=$2 scratch=$3
fail() { echo "FAIL: $*"; exit 1; }
zip=$(cd "$root/dist" 2>/dev/null && ls quorvel-*-windows.zip 2>/dev/null || true)
if [ -z "$zip" ]; then
  echo "SKIP: there is no release package in $root/dist (scripts/package.sh makes it, and scripts/test.sh runs that)"
  exit 0
fi
case $epoch in
  '' | *[!0-9]*) fail "no commit time (EPOCH \"$epoch\"): the build is dated with the time it runs and cannot be repeated" ;;
esac
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || fail "$root is not a git checkout: the sources to copy are unknown"

# The sources as they are in ROOT now: every file git tracks or would track.
copy=$scratch/another/place/quorvel
rm -rf "$scratch"
mkdir -p "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
   xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
   tar --null -T - -cf -) | tar -xf - -C "$copy"

echo "building the same sources again in $copy ..."
SOURCE_DATE_EPOCH=$epoch QVL_BUILD_DIR=$copy/build "$copy/scripts/package.sh" -DBUILD_TESTING=OFF \
    >"$scratch/build.log" 2>&1 || { tail -30 "$scratch/build.log"; fail "the second build failed (log: $scratch/build.log)"; }

different=
compared=0
for f in $(cd "$copy/dist" && find x86 x64 -type f | LC_ALL=C sort) "$zip" SHA256SUMS; do
  compared=$((compared + 1))
  if [ ! -f "$root/dist/$f" ]; then
    different="$different $f (missing in $root/dist)"
  elif ! cmp -s "$root/dist/$f" "$copy/dist/$f"; then
    different="$different $f"
  fi
done
[ -z "$different" ] || fail "these differ between $root/dist and $copy/dist:$different"
echo "OK: $compared files built in $root and again in $copy are the same bytes, $zip among them"
