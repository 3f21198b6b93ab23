# Sourced by the window tests: start_xvfb WIDTHxHEIGHT starts a virtual X server with a 24-bit
# screen of that size, sets xvfb_pid and exports DISPLAY. Returns 1 (with a line saying so) when
# no server takes connections within 30 s. The caller stops the server (kill "$xvfb_pid").
#
# Xvfb picks a display number no other X server holds and writes it to descriptor 3 once it takes
# connections: a number picked here could be taken by a server starting at the same moment, and a
# client connecting before the server is ready finds none ("x11 not available"). -noreset: an X
# server resets when its last client leaves, and a window opened during the reset finds no server.
start_xvfb() {
  local chosen
  chosen=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$chosen" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do
    [ -s "$chosen" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$chosen" ]; then
    rm -f "$chosen"
    echo "Xvfb did not start within 30 s"
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$chosen")"
  rm -f "$chosen"
}
