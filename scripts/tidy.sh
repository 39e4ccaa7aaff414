#!/usr/bin/env bash
# clang-tidy over every source file of ours with the checks in .clang-tidy.
# The lint has a compile database of its own (the tidy preset, build/tidy:
# the ci build's options, file by file), since the ci build's lists one
# unity file per target and clang-tidy would read only those. Configuring
# writes it, with the generated headers; nothing is compiled. A source
# file that no target compiles is named, and fails the lint, since nothing
# would check it. `scripts/tidy.sh FILE...` checks only the files named;
# TIDY_JOBS sets the number of files checked at once (all cores by
# default).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
db=build/tidy
mkdir -p build
cmake --preset tidy >build/tidy-configure.log 2>&1 || { cat build/tidy-configure.log; exit 2; }

# The compile commands are g++'s: clang 16 spells C++23 "c++2b" and needs the
# concepts level libstdc++ 12 looks for before it declares std::expected.
args=(-quiet -p "$db"
      -extra-arg=-std=c++2b -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L
      -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-undefined-internal -extra-arg=-Wno-overlength-strings)
if [ $# -gt 0 ]; then
  exec clang-tidy-16 "${args[@]}" "$@"
fi

# Our own sources only: not the generated ones under build/.
roots='^(clients|platform|tools|testing|fuzz)/'
listed=$(python3 -c '
import json, os, sys
for e in json.load(open(sys.argv[1])):
    print(os.path.relpath(os.path.join(e["directory"], e["file"]), sys.argv[2]))
' "$db/compile_commands.json" "$here" | grep -E "$roots" | sort -u)
ours=$(git ls-files --cached --others --exclude-standard '*.c' '*.cc' '*.cpp' | grep -E "$roots" | sort -u)
missing=$(comm -23 <(echo "$ours") <(echo "$listed"))
echo "tidy.sh: $(echo "$listed" | grep -c .) of $(echo "$ours" | grep -c .) source files in the compile database"
status=0
if [ -n "$missing" ]; then
  echo "tidy.sh: compiled by no target, so not checked:"
  echo "$missing" | sed 's/^/  /'
  status=1
fi
run-clang-tidy-16 "${args[@]}" -j "${TIDY_JOBS:-$(nproc)}" "^$here/(clients|platform|tools|testing|fuzz)/" || status=1
exit "$status"
