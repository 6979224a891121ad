#!/bin/sh
# Compiles and links every C example of the README (each ```c block, a whole
# program) against a dist folder, with -Wall -Wextra -Werror: the examples
# must build without a warning as they are printed.
# Usage: check_readme_examples.sh README.md x86|x64 DIST SCRATCH
set -eu
readme=$1 arch=$2 dist=$3 scratch=$4
case $arch in
  x86) cc=i686-w64-mingw32-gcc-posix ;;
  x64) cc=x86_64-w64-mingw32-gcc-posix ;;
  *) echo "FAIL: unknown architecture $arch"; exit 1 ;;
esac
rm -rf "$scratch"
mkdir -p "$scratch"
awk -v dir="$scratch" '
  /^```c$/ { n++; file = dir "/example" n ".c"; inside = 1; next }
  /^```/ { inside = 0; next }
  inside { print > file }' "$readme"
set -- "$scratch"/example*.c
[ -f "$1" ] || { echo "FAIL: $readme has no C example"; exit 1; }
for example in "$@"; do
  if ! "$cc" -std=c11 -Wall -Wextra -Werror -I"$dist" "$example" -o "${example%.c}.exe" -L"$dist" -lQvl32 \
       2>"$example.log"; then
    echo "FAIL: $(basename "$example") of $readme does not build cleanly for $arch:"
    cat "$example.log"
    exit 1
  fi
done
echo "OK: the $# C examples of $(basename "$readme") build for $arch without warnings"
