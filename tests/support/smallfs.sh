#!/bin/sh
# Mounts (setup) or unmounts (cleanup) tiny file systems on which the tests
# provoke a full disk. Mounting needs root; without it nothing is mounted and
# the tests that need a full disk skip themselves.
# Usage: smallfs.sh setup|cleanup DIR NAME...
set -u
action=$1 base=$2
shift 2
for name in "$@"; do
  dir=$base/$name
  mkdir -p "$dir"
  while mountpoint -q "$dir" 2>/dev/null; do umount "$dir" || break; done
  if [ "$action" = setup ]; then
    if mount -t tmpfs -o size=64k,mode=0777 tmpfs "$dir" 2>/dev/null; then
      : >"$dir/qvl-small-fs"
    else
      echo "cannot mount a small file system at $dir (not root?): full-disk tests will skip"
    fi
  fi
done
exit 0
