#!/usr/bin/env bash
# Builds both architectures and makes the release package
# dist/quorvel-VERSION-windows.zip: one folder quorvel-VERSION/ holding the
# x86/ and x64/ developer kits (each an install tree: bin/ with the DLL,
# Pilotex, qvladm and their debug files; include/; lib/ with both import
# libraries, the export list, the pkg-config file and the CMake package),
# LICENSE, CHANGELOG.md, README.txt (the deployer's guide, docs/deploying.txt)
# and SHA256SUMS over all of them; and dist/SHA256SUMS, the zip's own
# checksum, beside it.
# The zip is the same bytes wherever and whenever the same sources are
# packaged: its entries are sorted by name, dated with the time the build
# stamps into the deliverables (the last commit's), and have one mode each,
# with no owner or extra times stored.
# Usage: scripts/package.sh [--check-reproducible] [CONFIGURE-ARGUMENTS...]
#   --check-reproducible  then builds and packages the same sources once more
#                         in another folder and compares every deliverable and
#                         the zip byte for byte (tests/kit/check_reproducible.sh)
# Other arguments go to the build's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
check=
if [ "${1:-}" = --check-reproducible ]; then check=1; shift; fi

"$root/scripts/build.sh" "$@"

cache=$build/x86/CMakeCache.txt
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
[ -n "$version" ] || { echo "package.sh: no project version in $build/x86" >&2; exit 1; }
epoch=$(sed -n 's/^QVL_SOURCE_DATE_EPOCH:INTERNAL=//p' "$cache")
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

find "$stage/$name" -type d -exec chmod 755 {} +
find "$stage/$name" -type f -exec chmod 644 {} +
if [ -n "$epoch" ]; then
  find "$stage/$name" -exec touch -h -d "@$epoch" {} +
else
  echo "package.sh: no commit time known; the zip's entries carry the time of packaging" >&2
fi
zip=$root/dist/$name-windows.zip
mkdir -p "$root/dist"
rm -f "$zip"
# The zip's times are local times: taken in UTC, they are the same everywhere.
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$zip")
(cd "$root/dist" && sha256sum "$(basename "$zip")" >SHA256SUMS)
echo "Release package: $zip"

if [ -n "$check" ]; then
  sh "$root/tests/kit/check_reproducible.sh" "$root" "$epoch" "$build/reproducible"
fi
