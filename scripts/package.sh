#!/usr/bin/env bash
# Release packages, written to build/packages/:
#
#   scripts/package.sh deb       # libvantrelN, libvantrel-dev and vantrel .deb files (debian/),
#                                # built by dpkg-buildpackage from a copy of the source tree
#   scripts/package.sh windows   # vantrel-VERSION-windows-x86_64.zip; fails when vantrel.exe is
#                                # over 1,000,000 bytes
#
# Every package takes the version from cmake/version.cmake (and the header's API version).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/packages
mkdir -p "$out"

fail() { echo "package.sh: $*" >&2; exit 1; }

# The most bytes the Windows intro may have.
windows_exe_limit=1000000

read -r version abi < <(cmake -P cmake/version.cmake)
[ -n "$version" ] || fail "cmake/version.cmake gave no version"

# The source tree as git has it, with what is changed or added and not yet committed (not what
# .gitignore leaves out, such as build/).
copy_sources() {  # copy_sources DEST
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$1"
}

deb() {
  command -v dpkg-buildpackage > /dev/null && command -v dh > /dev/null ||
    fail "dpkg-buildpackage and dh are needed: apt-get install dpkg-dev debhelper"
  # The library package is named for the SONAME, as Debian names them.
  grep -qx "Package: libvantrel$abi" debian/control ||
    fail "debian/control: no package libvantrel$abi, the library's SONAME being libvantrel.so.$abi"
  [ -f "debian/libvantrel$abi.install" ] || fail "no debian/libvantrel$abi.install"
  local work src
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  src=$work/vantrel-$version
  copy_sources "$src"
  # The changelog names this version; it is written here so that the version is said once.
  local date commit
  date=$(git log -1 --format=%aD 2> /dev/null || date -R)
  commit=$(git rev-parse --short HEAD 2> /dev/null || echo unknown)
  cat > "$src/debian/changelog" <<END
vantrel ($version) unstable; urgency=medium

  * Vantrel $version, built from commit $commit.

 -- Vantrel developers <vantrel@example.org>  $date
END
  (cd "$src" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$(nproc)" dpkg-buildpackage -b -uc -us > "$work/build.log" 2>&1) ||
    { tail -40 "$work/build.log"; fail "dpkg-buildpackage failed (the last lines above)"; }
  rm -f "$out"/*.deb
  mv "$work"/*.deb "$out/"
  for f in "$out"/*.deb; do echo "$f: $(stat -c %s "$f") bytes"; done
}

# A zip of one folder named as the zip is, so that unzipping it makes that folder.
zip_folder() {  # zip_folder DIR_HOLDING_IT NAME
  command -v zip > /dev/null || fail "zip is needed: apt-get install zip"
  rm -f "$out/$2.zip"
  (cd "$1" && TZ=UTC find "$2" -exec touch -d "@$(git -C "$root" log -1 --format=%ct 2> /dev/null || date +%s)" {} + &&
    zip -q -X -r -9 "$out/$2.zip" "$2")
  echo "$out/$2.zip: $(stat -c %s "$out/$2.zip") bytes"
}

# Text for Windows: CRLF line ends.
crlf() { sed 's/\r*$/\r/' "$1"; }

windows() {
  cmake --preset windows > /dev/null
  cmake --build --preset windows --target vantrel xmrender
  local work name
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  name=vantrel-$version-windows-x86_64
  mkdir "$work/$name"
  cp build/windows/app/vantrel.exe build/windows/tools/xmrender.exe "$work/$name/"
  crlf app/win32/README.txt | sed "s/@VERSION@/$version/" > "$work/$name/README.txt"
  crlf LICENSE > "$work/$name/LICENSE.txt"
  local size
  size=$(stat -c %s "$work/$name/vantrel.exe")
  echo "vantrel.exe: $size bytes, xmrender.exe: $(stat -c %s "$work/$name/xmrender.exe") bytes"
  # The intro stays under a megabyte. What pushes it over is nearly always libstdc++'s iostreams
  # and locales (about 1 MB on their own), drawn in by a stream, std::filesystem or CLI11 in
  # anything vantrel.exe links.
  [ "$size" -le "$windows_exe_limit" ] ||
    fail "vantrel.exe is $size bytes, over the $windows_exe_limit it must stay within (iostreams, locales or std::filesystem drawn in?)"
  zip_folder "$work" "$name"
}

page() {
  cmake --preset web > /dev/null
  cmake --build --preset web --target vantrel_web
  local work name f
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  name=vantrel-$version-page
  mkdir "$work/$name"
  for f in index.html vantrel.js vantrel.wasm; do
    [ -f "build/web/page/$f" ] || fail "build/web/page/$f was not built"
    cp "build/web/page/$f" "$work/$name/"
  done
  echo "the page: $(cat "$work/$name"/* | wc -c) bytes, $(cat "$work/$name"/* | gzip -9 | wc -c) gzipped"
  zip_folder "$work" "$name"
}

case "${1:-}" in
  deb) deb ;;
  windows) windows ;;
  page) page ;;
  *) echo "usage: $0 deb|windows|page" >&2; exit 2 ;;
esac
