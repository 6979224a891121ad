#!/usr/bin/env bash
# Installs what building, testing and packaging need on Debian 12, if it is not
# there yet: the MinGW-w64 cross compilers, Wine (32- and 64-bit) with its own
# fonts (the dialog font and the one that draws the caption buttons), Xvfb,
# GoogleTest's sources, CMake, clang and lld (the MSVC-ABI import library and
# its test; with libFuzzer's runtime, the fuzz targets), clang-format (the
# layout check), pkg-config, zip and ImageMagick, and any further packages
# named on the command line. Runs
# apt-get as root, or through sudo; a user who can do neither is told what to
# install and how, and the script stops.
set -euo pipefail

packages=(cmake make g++ g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine64 wine32:i386 fonts-wine xvfb x11-utils googletest
          clang libclang-rt-14-dev lld llvm clang-format-14 pkg-config zip unzip imagemagick "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

need_i386=
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
  sudo=(sudo)
else
  {
    echo "These packages are missing: ${missing[*]}"
    echo "This user is not root and cannot use sudo. Install them as root, then run this command again:"
    [ -n "$need_i386" ] && echo "  dpkg --add-architecture i386"
    echo "  apt-get update"
    echo "  apt-get install --no-install-recommends ${missing[*]}"
  } >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
[ -n "$need_i386" ] && "${sudo[@]}" dpkg --add-architecture i386
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
