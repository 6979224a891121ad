#!/usr/bin/env bash
# Builds the 32-bit library and Pilotex (nothing else), then starts Pilotex
# under Wine in a Wine prefix of the project's own, with the library beside
# it. On a desktop it shows the window. Without a display it plays a short
# scripted walk through the real programs on a virtual one (sign in as
# SUPERVISOR, the forced password change, an account made and given a key in
# User Maintenance, that account signing in), saves a picture of each step
# and a sheet of all of them, and says where they are. Extra arguments go to
# the build's configure step (for example -DQVL_BOOTSTRAP_PASSWORD=...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
pilotex=$root/dist/x86/Pilotex.exe

say_how() {
  cat <<TEXT

Using Pilotex yourself: the first time, choose Security > Login... and sign in as
SUPERVISOR with the bootstrap password the build was configured with
(QVL_BOOTSTRAP_PASSWORD; WELCOME unless you set it). The library then asks
for a new password at once. SUPERVISOR holds USER MAINTENANCE and can create
further accounts with Security > User Maintenance...
TEXT
}

"$root/scripts/install-deps.sh"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$root/scripts/build.sh" --arch x86 --target Qvl32 --target Pilotex "$@"
  prefix=$build/run-prefix
  "$root/tests/support/wine-run.sh" "$prefix" --prepare
  # A window manager frames Wine's windows when they are managed; without
  # one, only Wine's own frame gives them a caption and borders.
  managed=N
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then managed=Y; fi
  WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d $managed /f >/dev/null 2>&1
  say_how
  echo "The user file: $prefix/drive_c/windows/QVL32.DAT"
  exec "$root/tests/support/wine-run.sh" "$prefix" "$pilotex"
fi

# No display: a virtual one, on which a short scripted walk through the real
# programs runs in a prefix of its own, with a picture of each step.
"$root/scripts/build.sh" --arch x86 --target Qvl32 --target Pilotex --target qvl_walkthrough "$@"
. "$root/scripts/lib/display.sh"
start_virtual_display
walk_prefix=$build/walk-prefix
trap 'WINEPREFIX=$walk_prefix wineserver -k 2>/dev/null || true; stop_virtual_display' EXIT

pictures=$build/walkthrough
echo "No display: playing a short walk through Pilotex and the library on a virtual one..."
"$root/tools/walkthrough/walkthrough.sh" "$walk_prefix" "$build/x86/tools/walkthrough/qvl_walkthrough.exe" \
    "$pilotex" "$pictures"
echo
echo "The pictures of each step are in $pictures/:"
while IFS='|' read -r name says; do printf '  %-20s %s\n' "$name.png" "$says"; done <"$pictures/steps.txt"
echo "All of them on one sheet: $pictures/sheet.png"
cat <<TEXT

What you can do next:
- On a desktop (with DISPLAY set), scripts/run.sh starts Pilotex for you to use,
  in a Wine prefix it makes in $build/run-prefix.
- scripts/test.sh builds everything and runs every test; scripts/package.sh
  makes the release package in dist/.
- The walk ran in the Wine prefix $walk_prefix; its user file,
  $walk_prefix/drive_c/windows/QVL32.DAT,
  now holds SUPERVISOR and CLERK. The next walk starts afresh without it.
TEXT
say_how
