#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds a small C program against the installed tree
# with pkg-config, renders a module with it, and checks the PCM against xmrender's WAV.
#   install_test.sh BUILD_DIR SOURCE_DIR MODULE.xm
set -euo pipefail
build=$1 source=$2 module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
for f in bin/vantrel bin/xmrender bin/xmplay include/vantrel/vantrel.h lib/pkgconfig/vantrel.pc \
         share/man/man1/xmplay.1 share/man/man1/xmrender.1 share/man/man6/vantrel.6; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; cat "$work/install.log"; exit 1; }
done
ls "$work"/prefix/lib/libvantrel.so* > /dev/null

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
cc -std=c99 -Wall -Wextra -Werror "$source/tests/install/render_raw.c" -o "$work/render_raw" \
  $(pkg-config --cflags --libs vantrel)
LD_LIBRARY_PATH="$work/prefix/lib" "$work/render_raw" "$module" "$work/embedded.raw"

"$work/prefix/bin/xmrender" "$module" -o "$work/tool.wav" 2> /dev/null
tail -c +45 "$work/tool.wav" > "$work/tool.raw"
if ! cmp -s "$work/embedded.raw" "$work/tool.raw"; then
  echo "the embedded render differs from xmrender's: $(stat -c %s "$work/embedded.raw") vs $(stat -c %s "$work/tool.raw") bytes"
  exit 1
fi
[ "$(stat -c %s "$work/embedded.raw")" -gt 100000 ] || { echo "too short a render to compare"; exit 1; }
echo "installed tree: C program and xmrender agree on $(stat -c %s "$work/embedded.raw") bytes"
