#!/usr/bin/env bash
# Fuzzes one target for a while, then merges what it found that reaches new code into the target's
# seed corpus in the repository (fuzz/seeds/<kind>), so the next run, here or in CI, starts there.
#
#   fuzz/grow_corpus.sh xm_loader 600     # after: cmake --preset fuzz && cmake --build --preset fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?target name, e.g. xm_loader}
seconds=${2:-300}
target=build/fuzz/fuzz/fuzz_$name
seeds=fuzz/seeds/${name%%_*}
[ -x "$target" ] || { echo "no $target: build the fuzz preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$seeds/." "$work/"
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>&1 |
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)'
before=$(ls "$seeds" | wc -l)
"$target" -merge=1 "$seeds" "$work" 2>&1 | grep -E 'MERGE-OUTER: [0-9]+ new files' || true
echo "$seeds: $before -> $(ls "$seeds" | wc -l) inputs"
