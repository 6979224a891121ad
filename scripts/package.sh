#!/usr/bin/env bash
# Builds both architectures and makes the release package
# dist/quorvel-VERSION-windows.zip: one folder quorvel-VERSION/ holding the
# x86/ and x64/ developer kits (each an install tree: bin/ with the DLL,
# Pilotex and their debug files; include/; lib/ with both import libraries,
# the export list, the pkg-config file and the CMake package), LICENSE,
# CHANGELOG.md, README.txt for deployers, and SHA256SUMS over all of them.
# Extra arguments go to the build's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}

"$root/scripts/build.sh" "$@"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/x86/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $build/x86" >&2; exit 1; }
name=quorvel-$version
stage=$build/package
rm -rf "$stage"
mkdir -p "$stage/$name"
for arch in x86 x64; do
  cmake --install "$build/$arch" --prefix "$stage/$name/$arch" >/dev/null
done
cp "$root/LICENSE" "$root/CHANGELOG.md" "$stage/$name/"
cp "$root/docs/deploying.txt" "$stage/$name/README.txt"
(cd "$stage/$name" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)

zip=$root/dist/$name-windows.zip
mkdir -p "$root/dist"
rm -f "$zip"
(cd "$stage" && zip -q -r -X "$zip" "$name")
echo "Release package: $zip"
