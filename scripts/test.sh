#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# Needs root: it installs packages, and the host tests make network
# namespaces, nftables tables and WireGuard interfaces (only inside their own
# namespaces; the host's own network is never touched).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"

# Parsers of untrusted bytes also run under AddressSanitizer and
# UndefinedBehaviorSanitizer (label "parser").
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs" --target parser_tests

status=0
# Only the parser programs are built there; each runs as it is.
while read -r prog; do
  [ -n "$prog" ] || continue
  echo "== sanitizers: $(basename "$prog")"
  "$prog" --gtest_brief=1 || status=1
done < build/asan/parser_tests.txt

# Last, so that its summary closes the output.
ctest --preset ci -j "$jobs" --timeout 900 || status=1
exit "$status"
