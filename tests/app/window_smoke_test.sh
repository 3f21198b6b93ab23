#!/usr/bin/env bash
# Runs the real SDL window under a virtual X server for a moment, sends Escape, and expects the
# intro to end with status 0. The music plays through SDL's dummy audio driver (real time, feeder
# thread) and is recorded alongside with --wav: the recording must hold sound. Exits 77 (skipped)
# when Xvfb or xdotool is not installed.
set -u
vantrel="$1"
shift
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }

work=$(mktemp -d)
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && { kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; }; rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 1024x768 || exit 1

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
"$vantrel" "$@" --wav "$work/music.wav" 2>"$work/stderr" &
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
  echo "the intro's status: $?"
  [ -s "$work/stderr" ] && { echo "stderr:"; cat "$work/stderr"; }
  exit 1
fi
sleep 1.5  # let it run some frames
kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "the intro ended before Escape (status $?)"; exit 1; }
# The window keeps to the 1024 x 768 screen (a --scale too large for it is lowered, and said).
geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry:/ { print $2 }')
echo "window: ${geometry:-unknown}"
if [ -n "$geometry" ]; then
  width=${geometry%x*}
  height=${geometry#*x}
  if [ "$width" -gt 1024 ] || [ "$height" -gt 768 ]; then
    echo "the window ($geometry) does not fit the 1024 x 768 screen"
    kill "$pid" 2>/dev/null
    exit 1
  fi
fi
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
[ -s "$work/stderr" ] && { echo "stderr:"; cat "$work/stderr"; }
[ "$status" -eq 0 ] || exit "$status"
case " $* " in
  *" --windowed --scale 2 "*)
    grep -q "window does not fit the 1024 x 768 screen: scale 1 instead of 2" "$work/stderr" ||
      { echo "the lowered scale was not said"; exit 1; } ;;
esac

# The recording: what the SDL device took from the ring while the window ran (about two seconds).
# It is written when the device closes, after the feeder thread has been joined.
wav="$work/music.wav"
[ -f "$wav" ] || { echo "no music was recorded"; exit 1; }
data_bytes=$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')
file_bytes=$(stat -c %s "$wav")
[ "$data_bytes" -eq $((file_bytes - 44)) ] || { echo "WAV header says $data_bytes data bytes, file has $((file_bytes - 44))"; exit 1; }
seconds=$(awk -v b="$data_bytes" 'BEGIN { printf "%.2f", b / 176400 }')
peak=$(od -An -v -td2 -j44 "$wav" | awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > p) p = v } } END { print p + 0 }')
echo "music recorded: $seconds s, peak $peak"
awk -v s="$seconds" 'BEGIN { exit !(s >= 0.5) }' || { echo "less than half a second of music was played"; exit 1; }
[ "$peak" -gt 1000 ] || { echo "the music is silent"; exit 1; }
exit 0
