#!/usr/bin/env bash
# Installs every build, test and host dependency from Debian 12 packages.
# --no-install-recommends matters: without it wireguard-tools drags in a
# kernel image and a systemd upgrade.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root (it installs packages)" >&2
  exit 1
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
service=$here/testing/service

# Each long step says what it does; the tools' own output (apt's, dpkg's,
# npm's) goes to a log that is shown, and kept, only when the step fails.
log=$(mktemp /tmp/veltra-setup.XXXXXX)
trap 'rm -f "$log"' EXIT
step() {
  local what=$1
  shift
  echo "setup: $what"
  if ! "$@" >"$log" 2>&1; then
    trap - EXIT
    echo "setup: that step failed; its output (kept in $log):" >&2
    cat "$log" >&2
    exit 1
  fi
}

# libcurl4-openssl-dev is for the test service's own client and control
# channel only; the program's HTTPS transport is OpenSSL and zlib. ccache
# makes a second build of the same files cheap; the build uses it when it
# is there.
packages=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libssl-dev zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libargon2-dev argon2
  libre2-dev libutf8proc-dev libfmt-dev libgtest-dev libgmock-dev googletest
  libbenchmark-dev libcbor-dev libpsl-dev
  python3-mnemonic
  wireguard-tools wireguard-go nftables iproute2 keyutils fido2-tools tmux
  openssl curl procps util-linux passwd libnotify-bin xdg-utils
  openresolv iputils-ping netcat-openbsd sudo
  clang-16 clang-tidy-16 clang-format-16 libclang-rt-16-dev
  ccache
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js runs the local test service; a machine that already has one (not
# from Debian) keeps it, since Debian's nodejs conflicts with it. One older
# than the service's package.json allows is refused here, before anything
# is installed, rather than left to fail the tests.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
else
  need=$(sed -n 's/^ *"node": *">= *\([0-9][0-9.]*\)".*/\1/p' "$service/package.json")
  have=$(node --version 2>/dev/null || true)
  have=${have#v}
  if [ -z "$have" ] || [ "$(printf '%s\n' "$need" "$have" | sort -V | head -1)" != "$need" ]; then
    echo "setup: the test service needs Node.js $need or newer, and the node on the search path ($(command -v node)) is ${have:-one that does not run}; remove it (set-up then installs Debian's) or put a newer one first on the search path." >&2
    exit 1
  fi
  if ! command -v npm >/dev/null 2>&1; then
    if dpkg-query -W -f='${Status}' nodejs 2>/dev/null | grep -q "install ok installed"; then
      missing+=(npm)
    else
      echo "setup: node is installed ($(command -v node)) but npm is not; install the npm that belongs to it." >&2
      exit 1
    fi
  fi
fi
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  step "Updating the package lists…" apt-get update
  step "Installing ${#missing[@]} packages and what they need (a few minutes on a fresh machine)…" \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The local test service runs its cryptography on an implementation that is
# independent of ours; it comes from the npm registry at the locked versions.
if [ -f "$service/package-lock.json" ] && ! [ "$service/node_modules/.package-lock.json" -nt "$service/package-lock.json" ]; then
  step "Installing the test service's npm packages…" \
    bash -c 'cd "$1" && npm ci --no-audit --no-fund' npm-ci "$service"
fi
