#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target veltra-vpn
exec build/dev/clients/linux/cmd/veltra-vpn/veltra-vpn help
