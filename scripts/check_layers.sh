#!/usr/bin/env bash
# Checks that the source folders include one another one way only. The folders stand in one order,
# bottom to top; a C or C++ file may include headers of its own folder and of the folders below
# it, never of a folder above it, so no two folders can include each other. Beside that, an
# interface header (platform/*.h, display/*.h) never includes a backend or driver of its own
# folder's subfolders.
#
#   scripts/check_layers.sh [SOURCE_DIR]           exit 1 naming every include that breaks a rule
#   scripts/check_layers.sh --graph [SOURCE_DIR]   also print which folders each folder includes
#
# A new top-level folder holding C or C++ files fails the check until it is placed in the order.
set -euo pipefail

# Bottom to top. include/ is the installed C header (<vantrel/vantrel.h>).
layers=(include platform resources display effects player common shell app tools tests bench fuzz)
# Folders whose top-level headers are interfaces, and whose subfolders are backends or drivers.
interface_folders=(platform display)
# Build support outside the order: cmake/ holds only the empty source some libraries are made of.
outside=(cmake)

graph=0
if [ "${1:-}" = --graph ]; then
  graph=1
  shift
fi
cd "${1:-$(dirname "$0")/..}"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h' | sort -u)
else
  files=$(find . \( -path ./build -o -path ./out -o -path ./.git \) -prune -o -type f \
            \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "$files" > "$work/files"
# Every '#include "folder/..."' (and <vantrel/...>) as: file line included-path.
# shellcheck disable=SC2086
awk '
  /^[ \t]*#[ \t]*include[ \t]*"[^"]+\/[^"]+"/ { match($0, /"[^"]+"/); print FILENAME, FNR, substr($0, RSTART + 1, RLENGTH - 2) }
  /^[ \t]*#[ \t]*include[ \t]*<vantrel\/[^>]+>/ { match($0, /<[^>]+>/); print FILENAME, FNR, substr($0, RSTART + 1, RLENGTH - 2) }
' $files > "$work/includes"

awk -v order="${layers[*]}" -v interfaces="${interface_folders[*]}" -v outside="${outside[*]}" -v graph="$graph" '
  BEGIN {
    n = split(order, list, " ")
    for (i = 1; i <= n; ++i) rank[list[i]] = i
    split(interfaces, iface, " ")
    for (i in iface) isInterface[iface[i]] = 1
    split(outside, out, " ")
    for (i in out) reported[out[i]] = 1
    failures = 0
  }
  # First the list of files: every folder holding C or C++ has its place.
  FNR == NR {
    if (index($0, "/") == 0) next
    top = substr($0, 1, index($0, "/") - 1)
    if (!(top in rank) && !(top in reported)) {
      printf "%s: the folder %s/ holds C or C++ but has no place in the order (scripts/check_layers.sh)\n", $0, top
      reported[top] = 1
      ++failures
    }
    next
  }
  # Then the includes.
  {
    file = $1; line = $2; path = $3
    from = substr(file, 1, index(file, "/") - 1)
    to = substr(path, 1, index(path, "/") - 1)
    if (to == "vantrel") to = "include"
    if (!(to in rank)) next          # a system or library header spelt with a folder
    if (!(from in rank)) next        # reported above
    if (from != to) edges[from " " to] = 1
    if (rank[to] > rank[from]) {
      printf "%s:%s: includes %s, but %s/ lies below %s/ (bottom to top: %s)\n", file, line, path, from, to, order
      ++failures
    }
    # An interface header, directly in its folder, includes no header of a subfolder of that folder.
    if ((from in isInterface) && from == to && file ~ /\.h$/ && split(file, a, "/") == 2 && split(path, b, "/") > 2) {
      printf "%s:%s: the interface header includes %s, a backend of its folder\n", file, line, path
      ++failures
    }
  }
  END {
    if (graph) {
      for (i = 1; i <= n; ++i) {
        uses = ""
        for (j = 1; j <= n; ++j) if ((list[i] " " list[j]) in edges) uses = uses " " list[j]
        printf "%-10s includes:%s\n", list[i], (uses == "" ? " nothing of ours" : uses)
      }
    }
    if (failures > 0) {
      printf "%d problem(s) with the folder order\n", failures
      exit 1
    }
    print "folders include one another one way only: " order
  }
' "$work/files" "$work/includes"
