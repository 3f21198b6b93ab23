#!/usr/bin/env bash
# Runs the real SDL window under a virtual X server for a moment, sends Escape, and expects the
# intro to end with status 0. Exits 77 (skipped) when Xvfb or xdotool is not installed.
set -u
vantrel="$1"
shift
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }

display_number=$((90 + RANDOM % 100))
export DISPLAY=":$display_number"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null' EXIT
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
"$vantrel" "$@" &
pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name "Vantrel DirectDraw Wrapper" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window titled 'Vantrel DirectDraw Wrapper' appeared"
  kill "$pid" 2>/dev/null
  wait "$pid"
  exit 1
fi
sleep 1.5  # let it run some frames
kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "the intro ended before Escape (status $?)"; exit 1; }
# Focus the window and type Escape; if the first way does not reach it, send the key directly.
xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
xdotool key Escape >/dev/null 2>&1 || true
sleep 0.5
if kill -0 "$pid" 2>/dev/null; then xdotool key --window "$window" Escape >/dev/null 2>&1 || true; fi

for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the intro did not end within 10 s of Escape"
  kill -9 "$pid"
  exit 1
fi
wait "$pid"
status=$?
echo "intro exited with status $status"
exit "$status"
