# Sourced by the scripts that need an X display of their own for Wine's
# windows. start_virtual_display starts Xvfb on the first free display number
# from 90 on, sets xvfb_pid, exports DISPLAY and returns once the display is up.
# Its arguments go to Xvfb (a benchmark of many clients needs -maxclients).
start_virtual_display() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp "$@" >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
}
