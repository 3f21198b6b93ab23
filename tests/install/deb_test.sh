#!/usr/bin/env bash
# The Debian packages as their users meet them, on this machine (run as root; CI's machine is made
# for the run): installed with apt-get, the programs run from the PATH, the manual pages read with
# man, a C program built against libvantrel-dev with pkg-config (shared and static) and as a CMake
# project (find_package(vantrel CONFIG), shared and static) renders a module as xmrender does,
# then apt-get remove takes every file the packages brought. lintian reports no error.
#
#   deb_test.sh PACKAGES_DIR SOURCE_DIR MODULE.xm [REFERENCE_XMRENDER]
# With REFERENCE_XMRENDER (a build's xmrender), the packaged xmrender, built with Debian's flags,
# must render the module to the same bytes.
set -euo pipefail
packages=$(realpath "$1") source=$(realpath "$2") module=$(realpath "$3") reference=${4:-}
work=$(mktemp -d)
names=(libvantrel-dev vantrel)
trap 'apt-get remove -y -qq "${names[@]}" "${library:-libvantrel1}" > /dev/null 2>&1 || true; rm -rf "$work"' EXIT

debs=("$packages"/*.deb)
[ -e "${debs[0]}" ] || { echo "no .deb in $packages"; exit 1; }
library=$(dpkg-deb -f "$packages"/libvantrel[0-9]*.deb Package)
echo "packages: $(for d in "${debs[@]}"; do basename "$d"; done | tr '\n' ' ')"

# lintian: errors fail the test; warnings and notes are listed.
lintian --pedantic --display-info "${debs[@]}" > "$work/lintian.txt" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.txt" | sed 's/^/lintian: /' || true
if grep -q '^E: ' "$work/lintian.txt"; then echo "lintian reports errors"; exit 1; fi

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
files=$(dpkg -L "${names[@]}" "$library" | sort -u)

# The programs from the PATH, the pages through man.
version=$(vantrel --version)
echo "vantrel --version: $version"
[ "$version" = "vantrel $(dpkg-query -W -f='${Version}' vantrel)" ] || { echo "the package's version is not the program's"; exit 1; }
xmrender "$module" -o "$work/packaged.wav" 2> "$work/xmrender.log" || { cat "$work/xmrender.log"; exit 1; }
tail -c +45 "$work/packaged.wav" > "$work/packaged.raw"
echo "xmrender: $(tail -1 "$work/xmrender.log")"
if [ -n "$reference" ]; then
  "$reference" "$module" -o "$work/reference.wav" 2> /dev/null
  cmp -s "$work/packaged.wav" "$work/reference.wav" ||
    { echo "the packaged xmrender renders differently from $reference"; exit 1; }
  echo "xmrender: the same bytes as $reference"
fi
for page in xmrender xmplay "6 vantrel" "3 vantrel"; do
  # shellcheck disable=SC2086
  MANWIDTH=80 man --warnings $page > "$work/page.txt" 2> "$work/warnings.txt" ||
    { echo "man $page failed"; cat "$work/warnings.txt"; exit 1; }
  [ ! -s "$work/warnings.txt" ] || { echo "man $page:"; cat "$work/warnings.txt"; exit 1; }
  echo "man $page: $(wc -l < "$work/page.txt") lines"
done

same_as_xmrender() {  # same_as_xmrender RAW WHAT
  cmp -s "$1" "$work/packaged.raw" || { echo "$2: the render differs from xmrender's"; exit 1; }
  echo "$2: renders as xmrender does, $(stat -c %s "$1") bytes"
}
cc -std=c99 -Wall -Wextra -Werror "$source/tests/install/render_raw.c" -o "$work/shared" $(pkg-config --cflags --libs vantrel)
"$work/shared" "$module" "$work/shared.raw"
same_as_xmrender "$work/shared.raw" "pkg-config, shared"
cc -std=c99 -Wall -Wextra -Werror -static "$source/tests/install/render_raw.c" -o "$work/static" \
  $(pkg-config --static --cflags --libs vantrel)
"$work/static" "$module" "$work/static.raw"
same_as_xmrender "$work/static.raw" "pkg-config --static"
for kind in shared static; do
  cmake -S "$source/tests/install/cmake_project" -B "$work/cmake-$kind" -G Ninja -DVANTREL_LIBRARY=$kind \
    > "$work/cmake.log" 2>&1 && cmake --build "$work/cmake-$kind" >> "$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; exit 1; }
  "$work/cmake-$kind/render_raw" "$module" "$work/cmake-$kind.raw"
  same_as_xmrender "$work/cmake-$kind.raw" "find_package(vantrel CONFIG), $kind"
done

# Removed: not a file of theirs left (folders shared with other packages stay, as dpkg leaves them).
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${names[@]}" "$library" > "$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; exit 1; }
left=$(while IFS= read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <<< "$files" || true)
[ -z "$left" ] || { echo "left behind after apt-get remove:"; echo "$left"; exit 1; }
left=$(while IFS= read -r f; do [ -d "$f" ] && [[ "$f" == *vantrel* ]] && echo "$f"; done <<< "$files" || true)
[ -z "$left" ] || { echo "folders left behind after apt-get remove:"; echo "$left"; exit 1; }
dpkg-query -W -f='${Status}\n' "${names[@]}" "$library" 2> /dev/null | grep -q 'ok installed' &&
  { echo "still installed after apt-get remove"; exit 1; }
echo "apt-get remove: $(echo "$files" | wc -l) paths of theirs, none left"
