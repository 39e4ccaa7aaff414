#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# Needs root: it installs packages, and the host tests make network
# namespaces, nftables tables and WireGuard interfaces (only inside their own
# namespaces; the host's own network is never touched).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

# Everything that signs in as root runs in a keyring session of its own: no
# key of ours is left in root's user keyring (the token key's secret is not
# kept there, and the tests' token files are sealed with the machine id).
if [ "${VELTRA_OWN_KEYRING_SESSION:-}" != 1 ]; then
  bash scripts/setup.sh
  export VELTRA_OWN_KEYRING_SESSION=1
  exec keyctl session - bash "$0" "$@"
fi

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

# The fuzz targets, a few seconds each from the corpus kept in the tree (a
# finding is left in build/fuzz/findings; scripts/fuzz.sh runs them long).
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
while read -r name prog corpus; do
  [ -n "$name" ] || continue
  work=$(mktemp -d)
  findings=build/fuzz/findings/$name
  mkdir -p "$findings"
  echo "== fuzz: $name"
  if ! "$prog" -max_total_time=5 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" "$work" "$corpus" \
      >"$work/log" 2>&1; then
    tail -40 "$work/log"
    status=1
  fi
  rm -rf "$work"
done < build/fuzz/fuzz_targets.txt

# Last, so that its summary closes the output.
ctest --preset ci -j "$jobs" --timeout 900 || status=1
exit "$status"
