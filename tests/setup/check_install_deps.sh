#!/bin/sh
# The install step run by a user who is neither root nor able to use sudo:
# it installs nothing, names what is missing and how to install it, and stops.
# Run as root, it checks this as the user nobody.
# Usage: check_install_deps.sh INSTALL_DEPS_SCRIPT
set -u
script=$1
missing=qvl-package-that-is-not-there
if [ "$(id -u)" = 0 ]; then
  run() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp bash "$script" "$missing"; }
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  echo "SKIP: this user may use sudo, so the install step would use it"
  exit 0
else
  run() { bash "$script" "$missing"; }
fi
out=$(run 2>&1)
status=$?
fail() { printf 'FAIL: %s\n--- it said:\n%s\n' "$*" "$out"; exit 1; }
[ $status -ne 0 ] || fail "it exited 0"
printf '%s\n' "$out" | grep -q "missing: .*$missing" || fail "it does not name the missing package"
printf '%s\n' "$out" | grep -q "apt-get install --no-install-recommends .*$missing" || fail "it does not give the command"
printf '%s\n' "$out" | grep -q "^Installing" && fail "it tried to install"
echo "OK: without root or sudo the install step lists what to install and how"
