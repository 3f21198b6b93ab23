#!/usr/bin/env bash
# One-step set-up for a fresh Debian machine: installs what is missing, builds, then either starts
# the intro or runs every test.
#
#   scripts/setup.sh run      # install, build (release), start the intro full-screen
#   scripts/setup.sh test     # install, build (debug), run all tests through ctest
#   scripts/setup.sh windows  # install mingw-w64 and Wine, cross-build vantrel.exe, run the
#                             # Windows tests under Wine
#
# Run as root or with sudo (packages are installed with apt-get). Extra arguments after `run` go to
# the intro, e.g. `scripts/setup.sh run --windowed --scale 2`.
set -euo pipefail

mode="${1:-}"
case "$mode" in
  run|test|windows) shift ;;
  *) echo "usage: $0 run|test|windows [intro options]" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."

# pulseaudio, pulseaudio-utils (parec) and python3-numpy: the test that the sound reaching a sound
# server is what the player renders (sound_server_bit_exact, a private server with a null sink).
packages=(cmake ninja-build g++ clang pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev libcli11-dev libpng-dev libflac-dev xvfb xauth xdotool ffmpeg man-db
          pulseaudio pulseaudio-utils python3-numpy)

# The Windows cross-build and Wine, with Wine's recommended packages (its DirectDraw draws through
# Mesa's software OpenGL, a recommendation).
windows_packages=(g++-mingw-w64-x86-64 wine64 wine pulseaudio googletest)

install_missing() {  # install_missing [--no-install-recommends] PACKAGE...
  local options=()
  [ "$1" = --no-install-recommends ] && { options=("$1"); shift; }
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${options[@]}" "${missing[@]}"
}

install_missing --no-install-recommends "${packages[@]}"

if [ "$mode" = windows ]; then
  install_missing "${windows_packages[@]}"
  cmake --preset windows
  cmake --build --preset windows
  exec tests/win32/run_under_wine.sh build/windows
fi

if [ "$mode" = run ]; then
  cmake --preset release
  cmake --build --preset release
  exec ./build/release/app/vantrel "$@"
fi

cmake --preset default
cmake --build --preset default
ctest --preset default
