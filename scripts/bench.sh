#!/usr/bin/env bash
# Measures the user file's speed on both architectures (not part of the test
# command): read calls per scan, a full scan against a bare 64 KiB read loop,
# several processes at once, the processor time of a waiter, Delete against
# a bare read-and-write pass, the key query of services against QvlTestKeys,
# one derivation of a password against one scan, and the journal's cost: a
# sign-in's stamp and that Delete each with their journal against the same
# change without it (and what one flush costs here), and qvladm's `list` of
# 250 and of 5,000 accounts on a console and to NUL against cmd's `type` of
# the same text. Then the same library on a simulated file share, a FUSE
# daemon of its own (bench/slowshare.c, built here from Debian's libfuse3)
# that makes every open, create and read wait 0.5 ms: one query against a
# bare read loop there, reads in blocks of several sizes, and the capacity,
# the most clients asking once a second each that are all answered with no
# box and a p99 under 1 s, and what happens at twice that. Every figure is a
# ratio or a count measured side by side in one run. Its last lines, three per
# architecture and then one per architecture on the share:
#   bench x86: reads=N scan=R procs8=R boxes=N waiter=R delete=R query=R journal_stamp=R journal_delete=R
#   bench derive x86: derive=R
#   bench console x86: list250=R list5000=R nul5000=R
#   bench share x86: query=R capacity=QPS kept2x=F failed2x=N
# The share needs root and /dev/fuse; without them it is skipped, and said so.
# With --console only the console lines are measured (a quicker loop).
set -euo pipefail
only_console=
[ "${1:-}" = --console ] && only_console=1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVL_BUILD_DIR:-$root/build}
prefix=$build/bench-prefix

"$root/scripts/build.sh" >/dev/null
for arch in x86 x64; do cmake --build "$build/$arch" --target qvl_bench >/dev/null; done
"$root/tests/support/wine-run.sh" "$prefix" --prepare

share=$build/bench-share
share_pid=
stop_share() {
  if [ -n "$share_pid" ]; then
    umount "$share/mnt" 2>/dev/null || umount -l "$share/mnt" 2>/dev/null || true
    wait "$share_pid" 2>/dev/null || true
    share_pid=
  fi
}
# Mounts the share at $share/mnt; false, with the reason, when it cannot be had.
start_share() {
  if [ "$(id -u)" -ne 0 ]; then echo "share: skipped: mounting the FUSE daemon needs root"; return 1; fi
  if [ ! -c /dev/fuse ]; then echo "share: skipped: this machine has no /dev/fuse"; return 1; fi
  if ! "$root/scripts/install-deps.sh" libfuse3-dev >/dev/null || ! pkg-config --exists fuse3; then
    echo "share: skipped: libfuse3's development files cannot be installed"
    return 1
  fi
  # A mount left by a daemon that died answers nothing ("Transport endpoint is
  # not connected"): let it go before mounting again.
  umount -l "$share/mnt" 2>/dev/null || true
  mkdir -p "$share/src" "$share/mnt"
  mountpoint -q "$share/mnt" && umount "$share/mnt"
  # shellcheck disable=SC2046
  cc -O2 -Wall -o "$share/slowshare" "$root/bench/slowshare.c" $(pkg-config --cflags --libs fuse3)
  "$share/slowshare" --source="$share/src" --delay-us=500 -f "$share/mnt" 2>"$share/slowshare.log" &
  share_pid=$!
  for _ in $(seq 100); do mountpoint -q "$share/mnt" && return 0; sleep 0.1; done
  echo "share: skipped: the FUSE daemon did not mount"
  stop_share
  return 1
}

# The "User file is locked." question needs a display to be shown and counted;
# every thread that asks the library holds a connection to it.
. "$root/scripts/lib/display.sh"
start_virtual_display -maxclients 2048
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; stop_virtual_display; stop_share' EXIT
WINEPREFIX=$prefix wineserver -p

# The wine server of this prefix, whose processor time the waiter's share
# counts in: the one working in the folder Wine names after the prefix's
# device and inode.
server_dir=server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
for p in /proc/[0-9]*; do
  case $(cat "$p/comm" 2>/dev/null) in wineserver*) ;; *) continue ;; esac
  case $(readlink "$p/cwd" 2>/dev/null) in */"$server_dir") export QVL_BENCH_WINESERVER=${p#/proc/} ;; esac
done
[ -n "${QVL_BENCH_WINESERVER:-}" ] || echo "the wine server of $prefix was not found: the waiter's figure leaves out its work"

share_arg=()
if [ -z "$only_console" ] && start_share; then share_arg=("$(echo "Z:$share/mnt" | tr / '\\')"); fi

work=$build/bench-work
mkdir -p "$work"
winpath() { echo "Z:$1" | tr / '\\'; }
lines=()
for arch in x86 x64; do
  [ -n "$only_console" ] && break
  out=$("$root/tests/support/wine-run.sh" "$prefix" "$build/$arch/bench/qvl_bench.exe" \
        "$(winpath "$root/dist/$arch/Qvl32.dll")" "$(winpath "$work/$arch")" "$arch" "${share_arg[@]}" | tr -d '\r')
  echo "$out" | grep -v '^bench '
  while IFS= read -r line; do lines+=("$line"); done < <(echo "$out" | grep '^bench ')
done
stop_share
tail -n 1 "$share/slowshare.log" 2>/dev/null || true

# A console is a pseudo-terminal here, where Wine's console draws each write;
# each run is a whole process, Wine's start included, for qvladm and for type
# alike (the medians of 5, in turns; a first run of over 20 s is taken alone).
run="$root/tests/support/wine-run.sh"
now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
on_console() { local t=$(now); script -qec "$1" /dev/null </dev/null >/dev/null; echo $(( $(now) - t )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for arch in x86 x64; do
  qvladm="'$run' '$prefix' '$root/dist/$arch/qvladm.exe'"
  figures=()
  for count in 250 5000; do
    dat=$work/$arch-list$count.dat
    txt=$work/$arch-list$count.txt
    "$run" "$prefix" "$build/$arch/bench/qvl_bench.exe" --userfile "$(winpath "$dat")" $count
    list="$qvladm --file '$(winpath "$dat")' --as U000001 --password-stdin list <'$work/pw'"
    printf 'PASSWORD\n' >"$work/pw"
    sh -c "$list" >"$txt" # the same text as the console gets, line ends and all
    lt=() tt=() ln=() tn=()
    for i in 1 2 3 4 5; do
      lt+=("$(on_console "$list")")
      tt+=("$(on_console "'$run' '$prefix' cmd /c type '$(winpath "$txt")'")")
      if [ $count = 5000 ]; then
        ln+=("$(on_console "'$run' '$prefix' cmd /c \"$(winpath "$root/dist/$arch/qvladm.exe") --file $(winpath "$dat") --as U000001 --password-stdin list <$(winpath "$work/pw") >NUL\"")")
        tn+=("$(on_console "'$run' '$prefix' cmd /c \"type $(winpath "$txt") >NUL\"")")
      fi
      # A run of many seconds needs no median: the old output took minutes.
      [ "${lt[0]}" -gt 20000000000 ] && break
    done
    l=$(printf '%s\n' "${lt[@]}" | median) t=$(printf '%s\n' "${tt[@]}" | median)
    echo "  $arch list of $count accounts on a console: $((l / 1000000)) ms, type of its $(wc -c <"$txt") bytes: $((t / 1000000)) ms"
    figures+=("list$count=$(ratio "$l" "$t")")
    if [ $count = 5000 ]; then
      l=$(printf '%s\n' "${ln[@]}" | median) t=$(printf '%s\n' "${tn[@]}" | median)
      echo "  $arch list of $count accounts to NUL: $((l / 1000000)) ms, type to NUL: $((t / 1000000)) ms"
      figures+=("nul$count=$(ratio "$l" "$t")")
    fi
  done
  lines+=("bench console $arch: ${figures[*]}")
done
printf '%s\n' "${lines[@]}" | grep -v '^bench share ' || true
printf '%s\n' "${lines[@]}" | grep '^bench share ' || true
