#!/bin/sh
# Checks that a shipped program or DLL is stripped and names its debug
# information by debuglink: no debug sections and no symbols in FILE; a
# .gnu_debuglink section naming FILE.debug, beside it, with that file's CRC;
# and the debug information in FILE.debug.
# Usage: check_debuglink.sh OBJDUMP OBJCOPY FILE
set -eu
objdump=$1 objcopy=$2 file=$3
debug=$file.debug
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$file" ] || fail "$file does not exist"
[ -f "$debug" ] || fail "$debug does not exist beside $file"

sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }
shipped=$(sections "$file")
if printf '%s\n' "$shipped" | grep -q '^\.debug'; then
  fail "$file still holds debug sections: $(printf '%s\n' "$shipped" | grep '^\.debug' | tr '\n' ' ')"
fi
"$objdump" -t "$file" | grep -q "no symbols" || fail "$file still has a symbol table"

printf '%s\n' "$shipped" | grep -qx .gnu_debuglink || fail "$file has no .gnu_debuglink section"
link=$(mktemp) copy=$(mktemp)
trap 'rm -f "$link" "$copy"' EXIT
"$objcopy" --dump-section .gnu_debuglink="$link" "$file" "$copy"
named=$(strings -n 1 "$link" | head -n 1)
[ "$named" = "$(basename "$debug")" ] || fail "the debuglink names \"$named\", expected \"$(basename "$debug")\""
# The debuglink's last four bytes are the CRC-32 of the debug file, as gzip's
# trailer holds it: both little-endian.
want=$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
got=$(tail -c 4 "$link" | od -An -tx1 | tr -d ' \n')
[ "$got" = "$want" ] || fail "the debuglink's CRC is $got, $(basename "$debug") has $want"

kept=$(sections "$debug")
for s in .debug_info .debug_line; do
  printf '%s\n' "$kept" | grep -qx "$s" || fail "$debug lacks $s"
done
echo "OK: $(basename "$file") is stripped and names $(basename "$debug") (CRC $got)"
