#!/usr/bin/env bash
# Checks that every C and C++ source of the repository (*.c, *.cpp, *.h) is
# laid out as clang-format-14 writes it with the repository's .clang-format,
# and names each one that is not. With --fix, rewrites those files instead.
# The test command runs the check; a region that must keep a layout of its
# own (a table of cases) stands between "// clang-format off" and "on".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fix=
[ "${1:-}" = --fix ] && fix=1

command -v clang-format-14 >/dev/null 2>&1 ||
  { echo "check-format.sh: clang-format-14 is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }

# The sources: git's list (new files too, ignored ones not) in a clone, every
# such file outside build/ and dist/ otherwise.
list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h'
  else
    find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o \
         -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0
  fi
}

# Prints the name of each given file that clang-format-14 would change.
export fix
unformatted=$(list_sources | xargs -0 -r -P "$(nproc)" -n 16 sh -c '
  for f; do
    [ -f "$f" ] || continue
    clang-format-14 --style=file "$f" | cmp -s - "$f" && continue
    [ -n "$fix" ] && clang-format-14 --style=file -i "$f"
    printf "%s\n" "${f#./}"
  done' sh | sort)

if [ -z "$unformatted" ]; then
  echo "OK: every source is laid out as clang-format-14 writes it"
elif [ -n "$fix" ]; then
  printf 'rewritten by clang-format-14:\n%s\n' "$(sed 's/^/  /' <<<"$unformatted")"
else
  printf 'not laid out as clang-format-14 writes them (.clang-format):\n%s\n' "$(sed 's/^/  /' <<<"$unformatted")"
  echo "To rewrite them: scripts/check-format.sh --fix (or clang-format-14 -i FILE...)"
  exit 1
fi
