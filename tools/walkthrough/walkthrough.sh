#!/bin/sh
# Plays the scripted walk-through (walkthrough.cpp) in the real Pilotex and
# library on the X display in DISPLAY, in a Wine prefix of its own, and turns
# its pictures into PNG files and one sheet of all of them.
# Usage: walkthrough.sh PREFIX WALKTHROUGH.EXE PILOTEX.EXE OUTPUT-DIR
# Leaves OUTPUT-DIR/NN-name.png, OUTPUT-DIR/sheet.png and OUTPUT-DIR/steps.txt.
set -eu
prefix=$1 walk=$2 pilotex=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../tests/support/wine-run.sh
. "$here/../../scripts/lib/png.sh"
winpath() { echo "Z:$1" | tr / '\\'; }

rm -rf "$out"
mkdir -p "$out"
"$wine_run" "$prefix" "$walk" "$(winpath "$pilotex")" "$(winpath "$out")"

# The sheet: every step in order, captioned with what it shows, in a font
# that the set-up installs everywhere.
font=/usr/share/wine/fonts/tahoma.ttf
set --
while IFS='|' read -r name says; do
  # shellcheck disable=SC2086 # the options are words
  convert "$out/$name.bmp" $png_options "$out/$name.png"
  rm "$out/$name.bmp"
  set -- "$@" -label "$says" "$out/$name.png"
done <"$out/steps.txt"
# shellcheck disable=SC2086
montage -font "$font" -pointsize 13 "$@" -tile 3x -geometry '+12+12' -background '#e8e8e8' $png_options \
    "$out/sheet.png"
