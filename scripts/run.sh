#!/usr/bin/env bash
# Builds the library and Pilotex, then starts Pilotex under Wine in a Wine
# prefix of the project's own, with the library beside it. On a desktop it
# shows the window. Without a display it plays a short scripted walk through
# the real programs on a virtual one (sign in as SUPERVISOR, the forced
# password change, an account made and given a key in User Maintenance, that
# account signing in), saves a picture of each step and a sheet of all of
# them, and says where they are. Extra arguments go to the build's configure
# step (for example -DQVL_BOOTSTRAP_PASSWORD=...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
prefix=$build/run-prefix
pilotex=$root/dist/x86/Pilotex.exe

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"

say_how() {
  cat <<TEXT

Using Pilotex yourself: the first time, choose Security > Login... and sign in as
SUPERVISOR with the bootstrap password the build was configured with
(QVL_BOOTSTRAP_PASSWORD; WELCOME unless you set it). The library then asks
for a new password at once. SUPERVISOR holds USER MAINTENANCE and can create
further accounts with Security > User Maintenance...
The user file: $prefix/drive_c/windows/QVL32.DAT
TEXT
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # A desktop: let its window manager manage Wine's windows.
  "$root/tests/support/wine-run.sh" "$prefix" --prepare
  WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d Y /f >/dev/null 2>&1
  say_how
  exec "$root/tests/support/wine-run.sh" "$prefix" "$pilotex"
fi

# No display: a virtual one, on which a short scripted walk through the real
# programs runs in a prefix of its own, with a picture of each step.
. "$root/scripts/lib/display.sh"
start_virtual_display
walk_prefix=$build/walk-prefix
trap 'WINEPREFIX=$walk_prefix wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT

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
- On a desktop (with DISPLAY set), scripts/run.sh starts Pilotex for you to use.
- scripts/test.sh builds everything and runs every test; scripts/package.sh
  makes the release package in dist/.
- The walk's own user file, $walk_prefix/drive_c/windows/QVL32.DAT,
  now holds SUPERVISOR and CLERK; the next walk starts afresh without it.
TEXT
say_how
