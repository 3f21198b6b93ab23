#!/usr/bin/env bash
# One-step set-up for a fresh Debian machine: installs what is missing, builds, then either starts
# the intro or runs every test.
#
#   scripts/setup.sh run    # install, build (release), start the intro full-screen
#   scripts/setup.sh test   # install, build (debug), run all tests through ctest
#
# Run as root or with sudo (packages are installed with apt-get). Extra arguments after `run` go to
# the intro, e.g. `scripts/setup.sh run --windowed --scale 2`.
set -euo pipefail

mode="${1:-}"
case "$mode" in
  run|test) shift ;;
  *) echo "usage: $0 run|test [intro options]" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev libcli11-dev libpng-dev libflac-dev xvfb xauth xdotool ffmpeg)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = run ]; then
  cmake --preset release
  cmake --build --preset release
  exec ./build/release/shell/vantrel "$@"
fi

cmake --preset default
cmake --build --preset default
ctest --preset default
