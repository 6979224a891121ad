#!/bin/sh
# Builds msvcapp.c for the MSVC ABI with clang and lld-link, no SDK and no C
# runtime, against the Qvl32.lib of a kit. Usage:
#   build_msvc_app.sh x86|x64 DLLTOOL QVL32_LIB OUTPUT.exe
set -eu
arch=$1 dlltool=$2 qvl32_lib=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
case $arch in
  x86) target=i686-pc-windows-msvc machine=i386 ;;
  x64) target=x86_64-pc-windows-msvc machine=i386:x86-64 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$arch" = x86 ]; then
  # -k: the 32-bit names are imported without their @N.
  "$dlltool" -m "$machine" -k -d "$here/kernel32.def" -l "$work/kernel32.lib"
else
  sed 's/@[0-9]*$//' "$here/kernel32.def" > "$work/kernel32.def"
  "$dlltool" -m "$machine" -d "$work/kernel32.def" -l "$work/kernel32.lib"
fi
mkdir -p "$(dirname "$out")"
clang --target="$target" -nostdlib -fuse-ld=lld -O1 -Wall -Wextra -Werror \
      "$here/msvcapp.c" "$work/kernel32.lib" "$qvl32_lib" -o "$out" \
      -Wl,-entry:Start -Wl,-subsystem:console
