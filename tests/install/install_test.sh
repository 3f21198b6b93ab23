#!/usr/bin/env bash
# The installed tree as its users meet it. Installs the build into a scratch prefix, then, by the
# part named:
#   pkg-config   a small C program built against it with pkg-config, once with the shared library
#                and once statically (pkg-config --static), renders a module to the same PCM as
#                xmrender; the files, and the library's name, SONAME and API version agreeing
#   cmake        the same program as a project outside the tree, found with find_package(vantrel
#                CONFIG), once with vantrel::vantrel (shared) and once with vantrel::vantrel_static
#   man-pages    man renders every installed manual page without a warning, and the library's
#                names every call the installed header declares
#
#   install_test.sh pkg-config|cmake|man-pages BUILD_DIR SOURCE_DIR MODULE.xm
# Exit status 77 (a skip) when a tool the part needs is not installed.
set -euo pipefail
part=$1 build=$2 source=$3 module=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

# The PCM a program wrote (16-bit stereo, no header) against xmrender's WAV of the same module.
same_as_xmrender() {  # same_as_xmrender RAW WHAT
  [ -f "$work/tool.raw" ] || {
    "$prefix/bin/xmrender" "$module" -o "$work/tool.wav" 2> /dev/null
    tail -c +45 "$work/tool.wav" > "$work/tool.raw"
  }
  if ! cmp -s "$1" "$work/tool.raw"; then
    echo "$2: the render differs from xmrender's: $(stat -c %s "$1") vs $(stat -c %s "$work/tool.raw") bytes"
    exit 1
  fi
  [ "$(stat -c %s "$1")" -gt 100000 ] || { echo "$2: too short a render to compare"; exit 1; }
  echo "$2: renders as xmrender does, $(stat -c %s "$1") bytes"
}

# Whether a program asks for the shared library when it starts.
needs_libvantrel() { readelf -d "$1" | grep -q 'NEEDED.*libvantrel\.so'; }

case "$part" in
pkg-config)
  for f in bin/vantrel bin/xmrender bin/xmplay include/vantrel/vantrel.h lib/pkgconfig/vantrel.pc lib/libvantrel.a \
           lib/libvantrel.so lib/cmake/vantrel/vantrel-config.cmake lib/cmake/vantrel/vantrel-config-version.cmake \
           share/man/man1/xmplay.1 share/man/man1/xmrender.1 share/man/man3/vantrel.3 share/man/man6/vantrel.6; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; cat "$work/install.log"; exit 1; }
  done
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  # One version said once: libvantrel.so.ABI.API.PATCH, SONAME libvantrel.so.ABI, API the header's.
  version=$(pkg-config --modversion vantrel)
  api=$(sed -n 's/^#define VANTREL_API_VERSION \([0-9]*\)$/\1/p' "$prefix/include/vantrel/vantrel.h")
  abi=${version%%.*}
  [ "$(echo "$version" | cut -d. -f2)" = "$api" ] || { echo "version $version, but the header's API version is $api"; exit 1; }
  [ -f "$prefix/lib/libvantrel.so.$version" ] || { echo "no lib/libvantrel.so.$version:"; ls "$prefix/lib"; exit 1; }
  [ "$(readlink "$prefix/lib/libvantrel.so.$abi")" = "libvantrel.so.$version" ] || { echo "libvantrel.so.$abi is not a link to it"; exit 1; }
  soname=$(readelf -d "$prefix/lib/libvantrel.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "libvantrel.so.$abi" ] || { echo "SONAME $soname, not libvantrel.so.$abi"; exit 1; }
  echo "libvantrel.so.$version, SONAME $soname, API version $api"

  cc -std=c99 -Wall -Wextra -Werror "$source/tests/install/render_raw.c" -o "$work/render_shared" \
    $(pkg-config --cflags --libs vantrel)
  needs_libvantrel "$work/render_shared" || { echo "pkg-config: the program does not load libvantrel.so"; exit 1; }
  LD_LIBRARY_PATH="$prefix/lib" "$work/render_shared" "$module" "$work/shared.raw"
  same_as_xmrender "$work/shared.raw" "pkg-config, shared"

  # A static program: the archive and what it is written in (the C++ runtime), from Libs.private.
  cc -std=c99 -Wall -Wextra -Werror -static "$source/tests/install/render_raw.c" -o "$work/render_static" \
    $(pkg-config --static --cflags --libs vantrel)
  ! needs_libvantrel "$work/render_static" || { echo "pkg-config --static: the program loads libvantrel.so"; exit 1; }
  "$work/render_static" "$module" "$work/static.raw"
  same_as_xmrender "$work/static.raw" "pkg-config --static"
  ;;
cmake)
  for kind in shared static; do
    # Only the installed tree to find it in: nothing of the build's.
    cmake -S "$source/tests/install/cmake_project" -B "$work/$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DVANTREL_LIBRARY=$kind > "$work/$kind.log" 2>&1 ||
      { cat "$work/$kind.log"; exit 1; }
    cmake --build "$work/$kind" > "$work/$kind-build.log" 2>&1 || { cat "$work/$kind-build.log"; exit 1; }
    if [ $kind = shared ]; then
      needs_libvantrel "$work/$kind/render_raw" || { echo "vantrel::vantrel: the program does not load libvantrel.so"; exit 1; }
    else
      ! needs_libvantrel "$work/$kind/render_raw" || { echo "vantrel::vantrel_static: the program loads libvantrel.so"; exit 1; }
    fi
    # The shared library is found where the package lies (CMake's run path), without LD_LIBRARY_PATH.
    "$work/$kind/render_raw" "$module" "$work/$kind.raw"
    same_as_xmrender "$work/$kind.raw" "find_package(vantrel CONFIG), $kind"
  done
  # A component the package does not have is refused by name.
  if cmake -S "$source/tests/install/cmake_project" -B "$work/bogus" -DCMAKE_PREFIX_PATH="$prefix" \
       -DVANTREL_LIBRARY=bogus > "$work/bogus.log" 2>&1; then
    echo "find_package(vantrel COMPONENTS bogus) was found"; exit 1
  fi
  grep -q "vantrel has components shared and static, not bogus" "$work/bogus.log" || { cat "$work/bogus.log"; exit 1; }
  ;;
man-pages)
  command -v man > /dev/null || { echo "man (man-db) is not installed"; exit 77; }
  pages=$(find "$prefix/share/man" -type f | sort)
  [ "$(echo "$pages" | wc -l)" -eq 4 ] || { echo "expected 4 manual pages, installed:"; echo "$pages"; exit 1; }
  for page in $pages; do
    MANWIDTH=80 LC_ALL=C man --warnings -l "$page" > "$work/page.txt" 2> "$work/warnings.txt" || true
    if [ -s "$work/warnings.txt" ]; then
      echo "${page#$prefix/}:"; cat "$work/warnings.txt"; exit 1
    fi
    [ "$(wc -l < "$work/page.txt")" -gt 20 ] || { echo "${page#$prefix/}: rendered to almost nothing"; exit 1; }
    echo "${page#$prefix/}: $(wc -l < "$work/page.txt") lines, no warning"
  done
  MANWIDTH=80 LC_ALL=C man -l "$prefix/share/man/man3/vantrel.3" > "$work/vantrel.3.txt" 2> /dev/null
  for call in $(sed -n 's/^VANTREL_API .*[ *(]\(vantrel_[a-z0-9_]*\))*(.*/\1/p' "$prefix/include/vantrel/vantrel.h"); do
    grep -q "\b$call(" "$work/vantrel.3.txt" || { echo "vantrel(3) does not name $call"; exit 1; }
  done
  echo "vantrel(3) names every call of the header"
  ;;
*)
  echo "usage: $0 pkg-config|cmake|man-pages BUILD_DIR SOURCE_DIR MODULE.xm" >&2
  exit 2
  ;;
esac
