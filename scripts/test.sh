#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# Needs root: it installs packages, and the host tests make network
# namespaces, nftables tables and WireGuard interfaces (only inside their own
# namespaces; the host's own network is never touched). Run through sudo,
# what it makes in the checkout is left to the user who ran sudo.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "test: it needs root: sudo bash scripts/test.sh" >&2
  exit 1
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
. scripts/common.sh

# Nothing it runs acts for the user who ran sudo (or doas, or pkexec): as
# root the program works in that user's settings folder whatever HOME
# says, and the tests would write theirs there, and delete it. Only the
# hand-back of the checkout needs that user, kept in common.sh's variables
# (and across the restart below, in variables of this script's own).
if [ "${VELTRA_OWN_KEYRING_SESSION:-}" = 1 ]; then
  checkout_uid=${VELTRA_CHECKOUT_UID:-}
  checkout_gid=${VELTRA_CHECKOUT_GID:-}
fi
unset SUDO_USER SUDO_UID SUDO_GID DOAS_USER PKEXEC_UID VELTRA_CHECKOUT_UID VELTRA_CHECKOUT_GID

# The trap runs on every way out but the exec below, whose script sets its
# own.
trap give_back_checkout EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM

# Everything that signs in as root runs in a keyring session of its own: no
# key of ours is left in root's user keyring (the token key's secret is not
# kept there, and the tests' token files are sealed with the machine id).
if [ "${VELTRA_OWN_KEYRING_SESSION:-}" != 1 ]; then
  bash scripts/setup.sh
  command -v keyctl >/dev/null || {
    echo "test: keyctl is missing: run sudo bash scripts/setup.sh" >&2
    exit 1
  }
  export VELTRA_OWN_KEYRING_SESSION=1
  # keyctl names the session it joined on its standard error: that line
  # goes nowhere, and the script gets the real one back from fd 3.
  VELTRA_CHECKOUT_UID=$checkout_uid VELTRA_CHECKOUT_GID=$checkout_gid \
    exec keyctl session - bash "$0" "$@" 3>&2 2>/dev/null
fi
if [ -e /proc/self/fd/3 ]; then exec 2>&3 3>&-; fi

jobs=$(nproc)
step build-ci "Building everything (a few minutes on a fresh machine, more on two cores)..." \
  sh -c 'cmake --preset ci && cmake --build --preset ci -j "$1"' sh "$jobs"

# Parsers of untrusted bytes also run under AddressSanitizer and
# UndefinedBehaviorSanitizer (label "parser").
step build-asan "Building the parser tests under the sanitizers..." \
  sh -c 'cmake --preset asan && cmake --build build/asan -j "$1" --target parser_tests' sh "$jobs"

status=0
# Only the parser programs are built there; each runs as it is.
echo "Running the parser tests under the sanitizers..."
while read -r prog; do
  [ -n "$prog" ] || continue
  step "asan-$(basename "$prog")" "  $(basename "$prog")" "$prog" --gtest_brief=1 || status=1
done < build/asan/parser_tests.txt

# The fuzz targets, a few seconds each from the corpus kept in the tree (a
# finding is left in build/fuzz/findings; scripts/fuzz.sh runs them long).
step build-fuzz "Building the fuzz targets (clang)..." \
  sh -c 'cmake --preset fuzz && cmake --build build/fuzz -j "$1" --target fuzz_targets' sh "$jobs"
echo "Running each fuzz target for 5 seconds..."
while read -r name prog corpus; do
  [ -n "$name" ] || continue
  work=$(mktemp -d)
  findings=build/fuzz/findings/$name
  mkdir -p "$findings"
  echo "  $name"
  # A finding's report is at the end of libFuzzer's output.
  if ! "$prog" -max_total_time=5 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" "$work" "$corpus" \
      >"$work/log" 2>&1; then
    tail -40 "$work/log"
    status=1
  fi
  rm -rf "$work"
done < build/fuzz/fuzz_targets.txt

# Last, and in full, so that its summary closes the output.
echo "Running every test (ctest; the end-to-end tests take a few minutes)..."
ctest --preset ci -j "$jobs" --timeout 900 || status=1
exit "$status"
