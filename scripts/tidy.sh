#!/usr/bin/env bash
# clang-tidy over every source of ours with the checks in .clang-tidy,
# after the build (it needs build/ci/compile_commands.json). Takes
# a few minutes on an idle machine; `scripts/tidy.sh FILE...` checks only
# the files named.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
db=build/ci
[ -f "$db/compile_commands.json" ] || { echo "tidy.sh: build the ci preset first ($db has no compile_commands.json)"; exit 2; }

# The compile commands are g++'s: clang 16 spells C++23 "c++2b" and needs the
# concepts level libstdc++ 12 looks for before it declares std::expected.
args=(-quiet -p "$db"
      -extra-arg=-std=c++2b -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L
      -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-undefined-internal -extra-arg=-Wno-overlength-strings)
if [ $# -gt 0 ]; then
  exec clang-tidy-16 "${args[@]}" "$@"
fi
# Our own sources only: not the generated ones under build/.
exec run-clang-tidy-16 "${args[@]}" -j "$(nproc)" "^$here/(clients|platform|tools|testing|fuzz)/"
