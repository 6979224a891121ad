#!/usr/bin/env bash
# Builds the library and Pilotex, then starts Pilotex under Wine in a Wine
# prefix of the project's own, with the library beside it. On a desktop it
# shows the window; without a display it runs on a virtual one, saves a
# screenshot of the window and says where. Extra arguments go to the build's
# configure step (for example -DQVL_BOOTSTRAP_PASSWORD=...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
prefix=$build/run-prefix
pilotex=$root/dist/x86/Pilotex.exe

"$root/scripts/install-deps.sh" imagemagick
"$root/scripts/build.sh" "$@"
"$root/tests/support/wine-run.sh" "$prefix" --prepare

say_how() {
  cat <<TEXT

Signing in the first time: choose Security > Login... and sign in as
SUPERVISOR with the bootstrap password the build was configured with
(QVL_BOOTSTRAP_PASSWORD; WELCOME unless you set it). The library then asks
for a new password at once. SUPERVISOR holds USER MAINTENANCE and can create
further accounts with Security > User Maintenance...
The user file: $prefix/drive_c/windows/QVL32.DAT
TEXT
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # A desktop: let its window manager manage Wine's windows.
  WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d Y /f >/dev/null 2>&1
  say_how
  exec "$root/tests/support/wine-run.sh" "$prefix" "$pilotex"
fi

# No display: a virtual one, a screenshot, and an orderly end.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

"$root/tests/support/wine-run.sh" "$prefix" "$pilotex" &
window=""
for _ in $(seq 300); do
  window=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quorvel(TM) - Pilotex".*/\1/p' | head -n 1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "Pilotex did not open its window." >&2
  exit 1
fi
sleep 1 # let it paint
shot=$build/pilotex.png
import -window "$window" "$shot"
echo "Pilotex ran without a display; a screenshot of its window is at: $shot"
say_how
