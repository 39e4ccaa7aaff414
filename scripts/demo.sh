#!/usr/bin/env bash
# Sets up the machine, builds the program and runs its main job for real:
# `veltra-vpn connect` brings up a post-quantum WireGuard tunnel with its kill
# switch, against the local test service and a real WireGuard peer, and
# stays connected until Ctrl+C, when it tears the tunnel down and this
# script removes everything it made.
#
# Needs root. Everything lives in two network namespaces of its own
# (vlt-cli, the client; vlt-srv, the server with the account API on
# 10.200.0.1:8443 and the WireGuard peer on 10.200.0.1:51820); the client
# runs with a private /run and a home under build/dev/demo, so the host's
# network, /run and your own settings are never touched.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

# The demo signs in as root: in a keyring session of its own, so nothing of
# ours is left in root's user keyring afterwards.
if [ "${VELTRA_OWN_KEYRING_SESSION:-}" != 1 ]; then
  bash scripts/setup.sh
  export VELTRA_OWN_KEYRING_SESSION=1
  exec keyctl session - bash "$0" "$@"
fi
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target veltra-vpn veltra-demo-signin

build=$here/build/dev
vvpn=$build/clients/linux/cmd/veltra-vpn/veltra-vpn
signin=$build/clients/linux/cmd/veltra-vpn/veltra-demo-signin
demo=$build/demo
export RIG_DIR=$demo/rig

# One rig per machine (wireguard-go's sockets are machine-wide): the lock
# the tests take too. Background children close fd 9, so none keeps it.
mkdir -p /run/lock
exec 9>/run/lock/veltra-rig.lock
if ! flock -n 9; then
  echo "demo: waiting for the rig (a test run holds it)..." >&2
  flock 9
fi

service_pid=
cleanup() {
  set +e
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  bash testing/rig/rig.sh down
  rm -rf "$demo"
  echo "demo: the namespaces, the peer and the service are gone."
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$demo"
mkdir -p -m 0700 "$demo" "$demo/home/.config/veltra-vpn"
bash testing/rig/rig.sh up

# The account API in the server namespace; every connection it hands out
# becomes a peer of the rig's WireGuard server, with the pre-shared key it
# sealed to the client's ML-KEM key.
ip netns exec vlt-srv node testing/service/server.mjs --pki "$build/testing/service/pki" \
  --host 10.200.0.1 --port 8443 --control-socket "$demo/control.sock" \
  --wg-interface vltsrv0 --wg-endpoint 10.200.0.1:51820 9>&- >"$demo/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  ip netns exec vlt-cli bash -c 'exec 3<>/dev/tcp/10.200.0.1/8443' 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$demo/service.log" >&2; exit 1; }
  sleep 0.1
done

# Settings: kill switch on, the tunnel's resolver.
printf '{"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1"}\n' \
  >"$demo/home/.config/veltra-vpn/config.json"

# No kernel module here means wg-quick starts wireguard-go, whose banner
# would land in the middle of the live checklist: it writes to a log.
printf '#!/bin/sh\nexec wireguard-go "$@" >>"%s/wireguard-go.log" 2>&1\n' "$demo" >"$demo/wireguard-go-quiet"
chmod 0700 "$demo/wireguard-go-quiet"

# The client's own /run (the status file and the runtime directory), with
# the rig's resolvconf state carried over so wg-quick's DNS line works.
prelude='set -e
mkdir -p "$DEMO/resolvconf"; mount --bind /run/vlt-cli-resolvconf "$DEMO/resolvconf"
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/vlt-cli-resolvconf; mount --bind "$DEMO/resolvconf" /run/vlt-cli-resolvconf
set +e'
client() {
  ip netns exec vlt-cli unshare --mount --propagation private \
    env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u DOAS_USER -u PKEXEC_UID HOME="$demo/home" DEMO="$demo" \
    WG_QUICK_USERSPACE_IMPLEMENTATION="$demo/wireguard-go-quiet" \
    sh -c "$prelude"'
exec "$@"' sh "$@" 9>&-
}

client "$signin" user@veltra.test demo-password
echo
echo "demo: connecting; press Ctrl+C to disconnect."
echo
client "$vvpn" connect || true
