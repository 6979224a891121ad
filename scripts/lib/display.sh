# Sourced by every script that shows Wine's windows on an X display of its
# own (the tests, the walk-through, the pictures, the benchmark, the stress
# run).
#
# start_virtual_display: with QVL_DISPLAY set (for example ":7"), uses that
# display, which must answer. Otherwise starts Xvfb, which takes the first
# display number no other server holds and says which once it listens, so two
# scripts starting at once never share one; then checks that the display
# answers. Exports DISPLAY and sets xvfb_pid (empty for QVL_DISPLAY). Returns
# non-zero, having said why, when there is no display to be had.
# Its arguments go to Xvfb (a benchmark of many clients needs -maxclients).
# stop_virtual_display: stops the Xvfb that start_virtual_display started.
start_virtual_display() {
  xvfb_pid=
  if [ -n "${QVL_DISPLAY:-}" ]; then
    if ! DISPLAY=$QVL_DISPLAY xdpyinfo >/dev/null 2>&1; then
      echo "QVL_DISPLAY=$QVL_DISPLAY: no X server answers on that display" >&2
      return 1
    fi
    export DISPLAY=$QVL_DISPLAY
    return 0
  fi
  local said n=
  said=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp "$@" 3>"$said" >/dev/null 2>&1 &
  xvfb_pid=$!
  # The number comes as one line once the server listens.
  for _ in $(seq 100); do
    if [ "$(wc -l <"$said")" -ge 1 ]; then n=$(head -n 1 "$said"); break; fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$said"
  if [ -z "$n" ] || ! DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
    echo "Xvfb did not start (is the xvfb package installed?); QVL_DISPLAY=:N uses a display of your own" >&2
    stop_virtual_display
    return 1
  fi
  export DISPLAY=":$n"
}

stop_virtual_display() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=
}
