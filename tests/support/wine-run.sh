#!/bin/sh
# Runs a Windows test program under Wine in the tests' own prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
#        wine-run.sh PREFIX --prepare    (only make the prefix)
# The prefix is made on first use (under a lock, as ctest runs tests side by
# side); message boxes and dialogs need an X display in DISPLAY.
set -eu
prefix=$1
shift

WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# Tests whose meaning depends on file permissions need to know.
if [ "$(id -u)" = 0 ]; then QVL_RUNNING_AS_ROOT=1; export QVL_RUNNING_AS_ROOT; fi

if [ ! -f "$prefix/.qvl-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.qvl-ready" ]; then
            wineboot -i >/dev/null 2>&1
            # Wine's own fonts (the dialog font, Tahoma, and Marlett, which
            # draws the caption buttons) come in Debian's fonts-wine, where
            # this Wine does not look for them; in the prefix's Fonts folder
            # it finds them, and the windows look the same on every machine.
            if [ -d /usr/share/wine/fonts ]; then
                cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
            else
                echo "wine-run.sh: /usr/share/wine/fonts is missing (install fonts-wine): the windows will lack their fonts" >&2
            fi
            # Without a window manager Wine waits about 2 s whenever a window
            # is hidden unless its X11 windows are left unmanaged.
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
            wineserver -w
            touch "$prefix/.qvl-ready"
        fi
    ) 9>"$prefix.lock"
fi

[ "${1:-}" = --prepare ] && exit 0
exec wine "$@"
