#!/usr/bin/env bash
# Regenerates the client's country atlas and icon table (see generate.mjs).
# Needs Node.js with npm and Debian's iso-codes; installs world-atlas into
# this folder only. The build never runs this.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ ! -f /usr/share/iso-codes/json/iso_3166-1.json ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y --no-install-recommends iso-codes
  else
    echo "generate.sh: install Debian's iso-codes first (apt-get install iso-codes)" >&2
    exit 1
  fi
fi
cd "$here"
[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error
node generate.mjs
