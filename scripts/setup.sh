#!/usr/bin/env bash
# Installs every build, test and host dependency from Debian 12 packages.
# --no-install-recommends matters: without it wireguard-tools drags in a
# kernel image and a systemd upgrade.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root (it installs packages)" >&2
  exit 1
fi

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
# from Debian) keeps it, since Debian's nodejs conflicts with it.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The local test service runs its cryptography on an implementation that is
# independent of ours; it comes from the npm registry at the locked versions.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -f "$here/testing/service/package-lock.json" ]; then
  (cd "$here/testing/service" && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error; })
fi
