#!/bin/sh
# Checks a built Qvl32.dll as a file: its architecture, that it exports exactly
# the given names at the given ordinals, and that it needs nothing but Windows
# system DLLs. Usage: check_dll.sh OBJDUMP DLL x86|x64 NAME@ORDINAL...
set -eu
objdump=$1 dll=$2 arch=$3
shift 3

fail() { echo "FAIL: $*"; exit 1; }
[ -f "$dll" ] || fail "$dll does not exist"

case $arch in
  x86) want_format=pei-i386 ;;
  x64) want_format=pei-x86-64 ;;
  *) fail "unknown architecture $arch" ;;
esac
"$objdump" -f "$dll" | grep -q "file format $want_format" || fail "$dll is not $want_format"

dump=$("$objdump" -p "$dll")

# Names with their ordinals: the name table's bracketed index is the ordinal
# minus the ordinal base.
exports=$(printf '%s\n' "$dump" | awk '
  /^Ordinal Base/ { base = $3 }
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && /^\t\[ *[0-9]+\]/ { gsub(/[\[\]]/, " "); print $2 "@" ($1 + base); next }
  names && !/^\t/ { names = 0 }' | sort)
expected=$(printf '%s\n' "$@" | sort)
[ "$exports" = "$expected" ] || fail "exports are [$(echo $exports)], expected [$(echo $expected)]"

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || fail "no import table found"
for dll_name in $imports; do
  case $(echo "$dll_name" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|bcrypt.dll|comctl32.dll|msvcrt.dll|shell32.dll|ole32.dll) ;;
    *) fail "imports $dll_name, which is not a Windows system DLL" ;;
  esac
done
echo "OK: $dll ($want_format) exports [$(echo $exports)], imports [$(echo $imports)]"
