#!/usr/bin/env bash
# Release packages, written to build/packages/:
#
#   scripts/package.sh deb       # libvantrelN, libvantrel-dev and vantrel .deb files (debian/),
#                                # built by dpkg-buildpackage from a copy of the source tree
#
# Every package takes the version from cmake/version.cmake (and the header's API version).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/packages
mkdir -p "$out"

fail() { echo "package.sh: $*" >&2; exit 1; }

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

case "${1:-}" in
  deb) deb ;;
  *) echo "usage: $0 deb" >&2; exit 2 ;;
esac
