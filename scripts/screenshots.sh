#!/usr/bin/env bash
# Takes the README's pictures from the real 32-bit build on a virtual display,
# with the fonts the set-up installs: the library's dialogs (tools/screenshots),
# and Pilotex and the sheet of the walk-through that scripts/run.sh plays.
# Writes docs/images/*.png, with no time in them: a picture whose pixels are
# the same is the same file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
out=$root/docs/images
prefix=$build/shots-prefix
# The times shown are those of the user file, in one zone on every machine.
export TZ=UTC

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cmake --build "$build/x86" --target qvl_shots >/dev/null
"$root/tests/support/wine-run.sh" "$prefix" --prepare

. "$root/scripts/lib/display.sh"
start_virtual_display
trap 'for p in "$prefix" "$build/walk-prefix"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done; stop_virtual_display' EXIT

shots=$build/shots
rm -rf "$shots" && mkdir -p "$shots" "$out"
winpath() { echo "Z:$1" | tr / '\\'; }
"$root/tests/support/wine-run.sh" "$prefix" "$build/x86/tools/screenshots/qvl_shots.exe" \
    "$(winpath "$root/dist/x86/Qvl32.dll")" "$(winpath "$shots")"
. "$root/scripts/lib/png.sh"
for bmp in "$shots"/*.bmp; do
  # shellcheck disable=SC2086 # the options are words
  convert "$bmp" $png_options "$out/$(basename "${bmp%.bmp}").png"
done
# Pilotex as the walk-through of scripts/run.sh shows it, and its sheet.
"$root/tools/walkthrough/walkthrough.sh" "$build/walk-prefix" "$build/x86/tools/walkthrough/qvl_walkthrough.exe" \
    "$root/dist/x86/Pilotex.exe" "$build/walkthrough" >/dev/null
cp "$build/walkthrough/01-pilotex.png" "$out/pilotex.png"
cp "$build/walkthrough/sheet.png" "$out/walkthrough.png"
ls "$out"
