#!/usr/bin/env bash
# Long fuzzing runs of the parsers of untrusted bytes (the targets in fuzz/).
#
#   bash scripts/fuzz.sh                  # every target, 10 minutes each
#   bash scripts/fuzz.sh -t 3600 -j 4 wire_fuzz pem_fuzz
#   bash scripts/fuzz.sh -m               # ... and merge what was found into fuzz/corpus
#
# Each target runs on a work corpus under build/fuzz/work/<target>, seeded
# from fuzz/corpus/<target>; a crash or a broken property leaves its input in
# build/fuzz/findings/<target> (the run stops there). With -m, the inputs
# that reach new code are merged into the corpus kept in the tree, which
# scripts/test.sh and the Fuzz.*.corpus tests then replay on every run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

seconds=600
jobs=1
merge=0
while getopts "t:j:mh" opt; do
  case "$opt" in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    m) merge=1 ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_targets

status=0
while read -r name prog corpus; do
  [ -n "$name" ] || continue
  if [ "$#" -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  work=$here/build/fuzz/work/$name
  findings=$here/build/fuzz/findings/$name
  mkdir -p "$work" "$findings"
  echo "== $name: ${seconds}s, $jobs job(s)"
  # In the work folder: parallel jobs leave their logs where they run.
  (cd "$work" && "$prog" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -jobs="$jobs" -workers="$jobs" -artifact_prefix="$findings/" "$work" "$corpus" 2>&1 |
    grep -E '^(stat::number_of_executed_units|==[0-9]+==|SUMMARY|fuzz: )') || true
  if [ -n "$(ls -A "$findings")" ]; then
    echo "$name: findings in $findings"
    status=1
  fi
  if [ "$merge" = 1 ]; then
    "$prog" -merge=1 "$corpus" "$work" 2>&1 | grep -E 'MERGE-OUTER: [0-9]+ new files' || true
  fi
done < build/fuzz/fuzz_targets.txt
exit "$status"
