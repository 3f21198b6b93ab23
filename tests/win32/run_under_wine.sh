#!/usr/bin/env bash
# Runs the Windows build under Wine: every test program of the build, then the smoke test of
# vantrel.exe. Ends with one line "Windows tests under Wine: N passed, M failed" and exits non-zero
# when anything failed.
#
#   tests/win32/run_under_wine.sh [BUILD_DIR]      (default: build/windows)
#   VANTREL_LINUX_BUILD=build/default tests/win32/run_under_wine.sh   (also: the same music as Linux)
#   VANTREL_PROGRAMS=DIR tests/win32/run_under_wine.sh   (vantrel.exe and xmrender.exe from DIR, such
#                                                         as the release zip unzipped, not the build's)
#
# Environment made here and taken down again: a fresh Wine prefix, a virtual X screen of 640 x 480
# at 24 bits (on it Wine sets the 640 x 480 x 16 display mode), and a PulseAudio server with a null
# sink on a private socket (through it Wine's wave-out plays at the real rate; without a server
# there is no wave-out device). The smoke test's screenshots are kept in BUILD_DIR/smoke/.
#
# Needs: wine (with wine64), Xvfb, pulseaudio, xdotool, ffmpeg (for the screenshots). Every Wine
# call runs under `timeout`.
set -u
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/windows}")
exe="${VANTREL_PROGRAMS:-$build/app}/vantrel.exe"
xmrender="${VANTREL_PROGRAMS:-$build/tools}/xmrender.exe"
[ -z "${VANTREL_PROGRAMS:-}" ] || exe=$(realpath "$exe") xmrender=$(realpath "$xmrender")
smoke="$build/smoke"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS  $1"; }
fail() { failed=$((failed + 1)); echo "FAIL  $1${2:+: $2}"; }

work=$(mktemp -d)
xvfb_pid=""
pulse_pid=""
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or Gecko installer prompts in a fresh prefix

stop_wine() { timeout 30 wineserver -k >/dev/null 2>&1; timeout 30 wineserver -w >/dev/null 2>&1; }
stop_x() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  xvfb_pid=""
}
cleanup() {
  stop_wine
  stop_x
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null; wait "$pulse_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# wine FILE ARGS...: a Windows program, bounded in time.
run_wine() { timeout --kill-after=10 "${WINE_TIMEOUT:-300}" wine "$@"; }
# A path as the Windows program sees it (Wine maps Z: to /).
winpath() { echo "Z:${1//\//\\}"; }

source tests/support/xvfb.sh

for tool in wine Xvfb pulseaudio xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; echo "Windows tests under Wine: 0 passed, 1 failed"; exit 1; }
done
[ -f "$exe" ] || { echo "no $exe: build the windows preset first"; echo "Windows tests under Wine: 0 passed, 1 failed"; exit 1; }
mkdir -p "$smoke"

# --- Environment ---------------------------------------------------------------------------
start=$(date +%s)
timeout 180 wineboot -i >/dev/null 2>&1
timeout 120 wineserver -w
echo "Wine prefix ready in $(( $(date +%s) - start )) s"

mkdir -p "$work/pulse-home"
HOME="$work/pulse-home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-native-protocol-unix socket=$work/pulse.socket auth-anonymous=1" \
  -L "module-null-sink sink_name=silence" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do [ -S "$work/pulse.socket" ] && break; sleep 0.1; done
export PULSE_SERVER="unix:$work/pulse.socket"

start_xvfb 640x480 || exit 1

# --- The test programs ------------------------------------------------------------------------
for program in "$build"/tests/test_*.exe; do
  name=$(basename "$program" .exe)
  output=$(run_wine "$program" --gtest_color=no 2>&1)
  status=$?
  output=${output//$'\r'/}  # the console's line ends
  ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' <<<"$output")
  bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:$/\1/p' <<<"$output")
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0}))
  if [ -z "$ok" ]; then
    # No summary (a crash or the time limit): the program counts as one failure.
    failed=$((failed + 1))
    echo "$output" | tail -20
    echo "FAIL  $name ended with status $status before its summary"
  elif [ "$status" -ne 0 ] && [ -z "$bad" ]; then
    failed=$((failed + 1))
    echo "FAIL  $name passed its tests but ended with status $status"
  else
    echo "$name: ${ok:-0} passed, ${bad:-0} failed"
    [ -n "$bad" ] && grep '^\[  FAILED  \] .*(' <<<"$output"
  fi
done

# xmrender.exe writes WAV only (Debian has no libFLAC for mingw): a FLAC output is refused in one
# line, before any file is made.
if [ -x "$xmrender" ] && [ -f resources/track.xm ]; then
  run_wine "$xmrender" "$(winpath "$PWD/resources/track.xm")" -o "$(winpath "$work/render.flac")" \
    --seconds 1 >/dev/null 2>"$work/flac.stderr"
  status=$?
  line=$(tr -d '\r' <"$work/flac.stderr")
  if [ "$status" -eq 1 ] && [ "$(wc -l <<<"$line")" -eq 1 ] && [ ! -e "$work/render.flac" ] &&
    grep -q '^xmrender: cannot write .*render.flac: FLAC is not available in this build' <<<"$line"; then
    pass "xmrender.exe -o render.flac: $line, status 1, no file"
  else
    fail "xmrender.exe -o render.flac" "status $status; $line"
  fi
fi

# vantrel.exe's command line as the program answers it: help and version on standard output with
# status 0, a bad value in one line on standard error with status 2 (every case of the parser is
# in tests/win32/command_line_test.cpp).
read -r version _ < <(cmake -P cmake/version.cmake)
while IFS='|' read -r want_status want_out want_err args; do
  # shellcheck disable=SC2086
  run_wine "$exe" $args >"$work/cli.stdout" 2>"$work/cli.stderr"
  status=$?
  out=$(tr -d '\r' <"$work/cli.stdout" | head -n 1)
  err=$(tr -d '\r' <"$work/cli.stderr")
  if [ "$status" -eq "$want_status" ] && [ "$out" = "$want_out" ] && [ "$err" = "$want_err" ]; then
    pass "vantrel.exe $args: status $status${want_out:+, $want_out}${want_err:+, $want_err}"
  else
    fail "vantrel.exe $args" "status $status; stdout: $out; stderr: $err"
  fi
done <<END
0|vantrel $version||--version
0|Vantrel: a demo intro with its own XM module player.||--bogus --help
2||vantrel: --scale: Value 9 not in range 1 to 8 (--help lists the options)|--scale 9
2||vantrel: The following argument was not expected: --fr (--help lists the options)|--headless --fr
END
stop_wine

# --- The same music as on Linux ---------------------------------------------------------------
# With a Linux build named in VANTREL_LINUX_BUILD, the Windows programs' music is compared with
# its: the intro's headless music of 600 frames, and ten seconds of the module through xmrender.
linux=${VANTREL_LINUX_BUILD:-}
if [ -n "$linux" ]; then
  linux=$(realpath "$linux")
  run_wine "$exe" --headless --frames 600 --wav "$(winpath "$work/windows-intro.wav")" >/dev/null 2>&1
  "$linux/app/vantrel" --headless --frames 600 --wav "$work/linux-intro.wav" >/dev/null 2>&1
  if [ -s "$work/linux-intro.wav" ] && cmp -s "$work/windows-intro.wav" "$work/linux-intro.wav"; then
    pass "vantrel.exe --headless plays the same 600 frames of music as the Linux build, to the byte"
  else
    fail "headless music" "vantrel.exe and $linux/app/vantrel differ"
  fi
  module="$PWD/resources/track.xm"
  if [ -x "$xmrender" ] && [ -f "$module" ]; then
    run_wine "$xmrender" "$(winpath "$module")" -o "$(winpath "$work/windows-render.wav")" --seconds 10 >/dev/null 2>&1
    "$linux/tools/xmrender" "$module" -o "$work/linux-render.wav" --seconds 10 >/dev/null 2>&1
    if [ -s "$work/linux-render.wav" ] && cmp -s "$work/windows-render.wav" "$work/linux-render.wav"; then
      pass "xmrender.exe renders the module as the Linux xmrender does, to the byte"
    else
      fail "xmrender.exe" "its render differs from $linux/tools/xmrender"
    fi
  fi
  stop_wine
fi

# --- Smoke test of vantrel.exe ----------------------------------------------------------------
# run_intro NAME ARGS...: starts the intro on the current X screen, lets it run, takes a
# screenshot, presses Escape and waits for the end. Sets intro_status and intro_stderr.
run_intro() {
  local name=$1 seconds=$2
  shift 2
  rm -rf "$work/$name"
  mkdir -p "$work/$name"
  intro_geometry=""
  run_wine "$exe" "$@" >"$work/$name/stdout" 2>"$work/$name/stderr" &
  local pid=$! window=""
  for _ in $(seq 300); do
    window=$(xdotool search --name "Vantrel DirectDraw Wrapper" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$window" ]; then
    sleep "$seconds"
    intro_geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null | tr '\n' ' ')
    if command -v ffmpeg >/dev/null; then
      local size
      size=$(xdotool getdisplaygeometry | tr ' ' x)
      ffmpeg -v error -y -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 "$smoke/$name.png" || true
    fi
    # Escape to whichever window has the focus (the intro's, full screen), then to the window itself.
    xdotool key Escape >/dev/null 2>&1
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && xdotool key --window "$window" Escape >/dev/null 2>&1
  fi
  wait "$pid"
  intro_status=$?
  intro_stderr=$(cat "$work/$name/stderr")
  [ -n "$window" ] || intro_stderr="no window appeared; $intro_stderr"
}

# compare_frames NAME: the frames the screen run read back from its back buffer before each flip
# against the headless run's frames of the same numbers.
compare_frames() {
  local name=$1 dumped last count=0 differ=0 f
  dumped=$(ls "$work/$name"/frames/frame-*.bmp 2>/dev/null)
  if [ -z "$dumped" ]; then fail "$name: frames" "none were dumped"; return; fi
  last=$(basename "$(tail -n 1 <<<"$dumped")" .bmp)
  last=$((10#${last#frame-}))
  run_wine "$exe" --headless --no-audio --frames "$last" --dump-frames "$(winpath "$work/$name/headless")" \
    --dump-every 10 >/dev/null 2>&1
  for f in $dumped; do
    count=$((count + 1))
    cmp -s "$f" "$work/$name/headless/$(basename "$f")" || differ=$((differ + 1))
  done
  if [ "$differ" -eq 0 ] && [ "$count" -ge 3 ]; then
    pass "$name: $count frames (1 … $last, every 10th) read back from the back buffer equal the headless frames"
  else
    fail "$name: frames" "$differ of $count differ from the headless frames"
  fi
}

# Frames per second of a screen run, from its audio log (one line per frame: frame, ms, position).
frame_rate() {
  awk 'NR == 1 { t0 = $2 } { n = $1; t = $2 } END { if (n > 1 && t > t0) printf "%d frames, %.1f per second", n, (n - 1) / ((t - t0) / 1000) }' "$1"
}

# The music's position against the clock, after two seconds of warm-up: within 10 % of 44 100 Hz.
check_audio_rate() {
  local log=$1
  local verdict
  verdict=$(awk '
    { t[NR] = $2; f[NR] = $3 }
    END {
      for (i = 1; i <= NR; i++) if (t[i] - t[1] >= 2000) { a = i; break }
      if (!a || t[NR] - t[a] < 2000) { print "short"; exit }
      rate = (f[NR] - f[a]) / ((t[NR] - t[a]) / 1000)
      printf "%.0f %.1f\n", rate, (t[NR] - t[a]) / 1000
    }' "$log")
  case "$verdict" in
    short|"") fail "fullscreen: music position" "the run was too short to measure" ;;
    *)
      local rate=${verdict% *} span=${verdict#* }
      if [ "$rate" -ge 39690 ] && [ "$rate" -le 48510 ]; then
        pass "fullscreen: music position advances at $rate frames/s over $span s after warm-up (44100 ± 10 %)"
      else
        fail "fullscreen: music position" "$rate frames/s over $span s, not within 10 % of 44100"
      fi
      ;;
  esac
}

# Full screen, on the 640 x 480 screen: DirectDraw sets 640 x 480 x 16 and flips.
# Escape ends the intro with status 0 and nothing said but, where the sound server Wine plays
# through stalled (a machine busy with other work), the one line that counts the dropouts.
ended_cleanly() {
  [ "$intro_status" -eq 0 ] && [ -z "$(grep -v '^vantrel: the music dropped out ' <<<"$intro_stderr")" ]
}
dropouts_said() { [ -z "$intro_stderr" ] || echo " (${intro_stderr#vantrel: })"; }

run_intro fullscreen 9 --dump-frames "$(winpath "$work/fullscreen/frames")" --dump-every 10 \
  --audio-log "$(winpath "$work/fullscreen/audio.log")" --wav "$(winpath "$work/fullscreen/music.wav")"
if ended_cleanly; then
  pass "fullscreen: Escape ends the intro with status 0, the feeder thread joined$(dropouts_said)"
else
  fail "fullscreen: Escape" "status $intro_status; $intro_stderr"
fi
if grep -q 'Position: 0,0 .*Geometry: 640x480' <<<"$intro_geometry"; then
  pass "fullscreen: the window covers the whole 640 x 480 screen"
else
  fail "fullscreen: window" "${intro_geometry:-none}"
fi
# What wave-out played, recorded as it was played: it holds the music.
wav="$work/fullscreen/music.wav"
if [ -s "$wav" ]; then
  peak=$(od -An -v -td2 -j44 "$wav" | awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > p) p = v } } END { print p + 0 }')
  seconds=$(awk -v b="$(($(stat -c %s "$wav") - 44))" 'BEGIN { printf "%.1f", b / 176400 }')
  if [ "$peak" -gt 1000 ]; then
    pass "fullscreen: wave-out played $seconds s of music, peak $peak"
  else
    fail "fullscreen: music" "$seconds s played, peak $peak: silent"
  fi
else
  fail "fullscreen: music" "nothing was recorded"
fi
echo "      fullscreen: $(frame_rate "$work/fullscreen/audio.log")"
compare_frames fullscreen
check_audio_rate "$work/fullscreen/audio.log"

# The same program without a sound server: one line naming the missing device, status 1.
saved_pulse=$PULSE_SERVER
export PULSE_SERVER="unix:$work/no-such-socket"
run_wine "$exe" --frames 10 >/dev/null 2>"$work/nosound.stderr"
status=$?
export PULSE_SERVER=$saved_pulse
if [ "$status" -eq 1 ] && grep -q '^vantrel: cannot open the audio output: no wave-out device' "$work/nosound.stderr"; then
  pass "no sound device: $(grep '^vantrel:' "$work/nosound.stderr"), status 1"
else
  fail "no sound device" "status $status; $(grep '^vantrel:' "$work/nosound.stderr")"
fi
stop_wine
stop_x

# Windowed, on a larger screen: the popup window with DirectDraw's clipper, converted to 24 bits.
start_xvfb 1024x768 || exit 1
run_intro windowed 4 --windowed --dump-frames "$(winpath "$work/windowed/frames")" --dump-every 10 \
  --audio-log "$(winpath "$work/windowed/audio.log")"
if ended_cleanly; then
  pass "windowed: Escape ends the intro with status 0$(dropouts_said)"
else
  fail "windowed: Escape" "status $intro_status; $intro_stderr"
fi
echo "      windowed: $(frame_rate "$work/windowed/audio.log")"
compare_frames windowed
stop_wine
stop_x

# No X screen at all: the window cannot be had.
unset DISPLAY
run_wine "$exe" --frames 10 >/dev/null 2>"$work/nodisplay.stderr"
status=$?
if [ "$status" -eq 1 ] && grep -q '^vantrel: cannot create the window' "$work/nodisplay.stderr"; then
  pass "no display: $(grep '^vantrel:' "$work/nodisplay.stderr"), status 1"
else
  fail "no display" "status $status; $(grep '^vantrel:' "$work/nodisplay.stderr")"
fi

echo "Screenshots: $smoke/fullscreen.png $smoke/windowed.png"
echo "Windows tests under Wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
