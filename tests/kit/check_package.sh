#!/bin/sh
# Unpacks the release package and uses it: its checksum beside it, the files
# it must hold, their SHA256SUMS, the changelog's newest section, and for each
# of x86/ and x64/ the stripped programs with their debug files, the tiny
# application built against the kit with CMake and with pkg-config, and the
# MSVC-ABI program linked against its Qvl32.lib (run by kit_tests, which
# prepares its user file).
# Usage: check_package.sh ZIP VERSION WINE_RUN WINEPREFIX SCRATCH KIT_TESTS DLLTOOL
set -eu
zip=$1 version=$2 wine_run=$3 wineprefix=$4 scratch=$5 kit_tests=$6 dlltool=$7
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
if [ ! -f "$zip" ]; then
  echo "SKIP: there is no release package at $zip (scripts/package.sh makes it, and scripts/test.sh runs that)"
  exit 0
fi

# The zip's own checksum lies beside it.
sums=$(dirname "$zip")/SHA256SUMS
[ "$(sed 's/^[0-9a-f]*  //' "$sums" 2>/dev/null)" = "$(basename "$zip")" ] ||
  fail "$sums does not list exactly $(basename "$zip")"
(cd "$(dirname "$zip")" && sha256sum --quiet -c SHA256SUMS) || fail "the sum in $sums is wrong"

rm -rf "$scratch"
mkdir -p "$scratch"
unzip -q "$zip" -d "$scratch/unpacked"
top=$(ls "$scratch/unpacked")
[ "$top" = "quorvel-$version" ] || fail "the package holds [$top], expected the one folder quorvel-$version"
pkg=$scratch/unpacked/$top
for f in LICENSE CHANGELOG.md README.txt SHA256SUMS x86/bin/Qvl32.dll x64/bin/Qvl32.dll; do
  [ -f "$pkg/$f" ] || fail "the package lacks $f"
done
grep -q "MIT License" "$pkg/LICENSE" || fail "LICENSE is not the MIT License"
# The newest release it names is this one; what changed since stands above
# it, under "## Unreleased".
newest=$(grep '^## ' "$pkg/CHANGELOG.md" | grep -v -m 1 '^## Unreleased$' || true)
[ "$newest" = "## $version" ] || fail "the changelog's newest release is \"$newest\", expected \"## $version\""

# Every file is summed, and every sum is right.
listed=$(sed 's/^[0-9a-f]*  //' "$pkg/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$pkg" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS does not list exactly the package's files"
(cd "$pkg" && sha256sum --quiet -c SHA256SUMS) || fail "a sum in SHA256SUMS is wrong"

winpath() { echo "Z:$1" | tr / '\\'; }
for arch in x86 x64; do
  case $arch in x86) triplet=i686-w64-mingw32 ;; x64) triplet=x86_64-w64-mingw32 ;; esac
  for program in Qvl32.dll Pilotex.exe qvladm.exe; do
    sh "$here/../dll/check_debuglink.sh" "$triplet-objdump" "$triplet-objcopy" "$pkg/$arch/bin/$program"
  done
  sh "$here/check_kit.sh" "$pkg/$arch" $arch "$wine_run" "$wineprefix" "$scratch/app-$arch"
  sh "$here/build_msvc_app.sh" $arch "$dlltool" "$pkg/$arch/lib/Qvl32.lib" "$scratch/msvc-$arch/msvcapp.exe"
  cp "$pkg/$arch/bin/Qvl32.dll" "$scratch/msvc-$arch/"
  QVL_MSVC_APP=$(winpath "$scratch/msvc-$arch/msvcapp.exe") "$wine_run" "$wineprefix" "$kit_tests" \
      --gtest_filter='MsvcAbiProgram.*' --gtest_brief=1 || fail "the $arch MSVC-ABI program failed"
done
echo "OK: the release package quorvel-$version holds both kits, summed, and applications build against them"
