#!/usr/bin/env bash
# Test rig: two network namespaces joined by a veth pair, a userspace
# WireGuard "server" (wireguard-go configured with wg set), a resolvconf
# private to the client namespace and server-side nft counters that tell which
# path a packet took. Nothing of it exists in the host's own network.
#
#   rig.sh up | down | status        (root only)
#
#  client namespace ($CLI)               server namespace ($SRV)
#  $CVETH 10.200.0.2/24  <--- veth --->  $SVETH 10.200.0.1/24  (WireGuard on :51820)
#  veltravpn0 (made by the client)       $SIF 10.66.0.1/24, lo 10.99.0.1/32 ("the internet")
#                                        lo 10.99.0.2/32 (the account API, api.veltra.test, :8443)
#
# The API is off the client's link, as on the internet: the client reaches
# it through its default route, outside the tunnel while none is up and
# through it once one is (the rig does no NAT, so the API then sees the
# tunnel's address). Only the WireGuard endpoint is on the link, which
# wg-quick's suppress_prefixlength rule keeps outside the tunnel.
#
# The caller holds the machine-wide rig lock (wireguard-go's sockets in
# /var/run/wireguard are shared by every namespace, so one rig at a time);
# nothing the rig leaves running keeps it.
set -euo pipefail

RIG_DIR=${RIG_DIR:-/tmp/veltra-rig}
CLI=${RIG_CLI:-vlt-cli}
SRV=${RIG_SRV:-vlt-srv}
CVETH=vltc0
SVETH=vlts0
SIF=vltsrv0
CIF=veltravpn0

have_ns() { ip netns list 2>/dev/null | awk '{print $1}' | grep -qx "$1"; }

# wireguard-go can take seconds to make its interface on a busy machine:
# waited for up to a minute, or until it has ended.
wait_uapi() {
  local i
  for i in $(seq 1200); do
    ip netns exec "$SRV" wg show "$SIF" >/dev/null 2>&1 && return 0
    kill -0 "$(cat "$RIG_DIR/$SIF.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "rig: wireguard-go did not come up (its log: $RIG_DIR/$SIF.log)" >&2
  return 1
}

rig_down() {
  local ns p i
  # wg-quick first, while the interface exists, so it undoes its own rules,
  # table and resolvconf entry.
  if have_ns "$CLI" && ip -n "$CLI" link show "$CIF" >/dev/null 2>&1; then
    for f in "$RIG_DIR/$CIF.conf" /var/run/veltra-vpn/$CIF.conf; do
      [ -f "$f" ] && ip netns exec "$CLI" wg-quick down "$f" >/dev/null 2>&1 && break
    done
  fi
  # Then every process inside our namespaces (only the test's own live
  # there); a namespace outlives `ip netns del` while a process is inside.
  for ns in "$CLI" "$SRV"; do
    have_ns "$ns" || continue
    for p in $(ip netns pids "$ns"); do kill "$p" 2>/dev/null || true; done
  done
  for ns in "$CLI" "$SRV"; do
    have_ns "$ns" || continue
    for i in $(seq 60); do [ -z "$(ip netns pids "$ns")" ] && break; sleep 0.05; done
    for p in $(ip netns pids "$ns"); do kill -9 "$p" 2>/dev/null || true; done
    ip netns del "$ns"
  done
  rm -f "/var/run/wireguard/$CIF.sock" "/var/run/wireguard/$SIF.sock"
  # The split-tunnel cgroup a test made lives in the host's one cgroup2
  # hierarchy, whichever namespace made it: emptied, then removed.
  for cg2 in $(findmnt -n -t cgroup2 -o TARGET); do
    [ -d "$cg2/veltra-vpn-split" ] || continue
    for p in $(cat "$cg2/veltra-vpn-split/cgroup.procs"); do echo "$p" > "$cg2/cgroup.procs" 2>/dev/null || true; done
    rmdir "$cg2/veltra-vpn-split" 2>/dev/null || true
  done
  rm -rf "/etc/netns/$CLI" "/etc/netns/$SRV" "/run/$CLI-resolvconf"
  rmdir /etc/netns 2>/dev/null || true
  rm -rf "$RIG_DIR"
}

rig_up() {
  rig_down
  command -v resolvconf >/dev/null || { echo "rig: resolvconf missing (openresolv)" >&2; return 1; }
  mkdir -p -m 0700 "$RIG_DIR"
  ip netns add "$SRV"
  ip netns add "$CLI"
  ip -n "$CLI" link add "$CVETH" type veth peer name "$SVETH" netns "$SRV"
  ip -n "$CLI" addr add 10.200.0.2/24 dev "$CVETH"
  ip -n "$SRV" addr add 10.200.0.1/24 dev "$SVETH"
  ip -n "$SRV" addr add 10.99.0.1/32 dev lo
  ip -n "$SRV" addr add 10.99.0.2/32 dev lo
  for ns in "$CLI" "$SRV"; do ip -n "$ns" link set lo up; done
  ip -n "$CLI" link set "$CVETH" up
  ip -n "$SRV" link set "$SVETH" up
  # A real default route outside the tunnel: without it a leak test would
  # pass for nothing ("network is unreachable").
  ip -n "$CLI" route add default via 10.200.0.1

  (umask 077; cd "$RIG_DIR"; wg genkey > srv.key; wg pubkey < srv.key > srv.pub)
  # The peer outlives this script: it keeps no descriptor of its caller's,
  # above all not the rig lock, which would then outlive a caller that
  # was killed and keep every later run waiting.
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-"
    done
    exec ip netns exec "$SRV" wireguard-go -f "$SIF"
  ) > "$RIG_DIR/$SIF.log" 2>&1 &
  echo $! > "$RIG_DIR/$SIF.pid"
  wait_uapi
  ip netns exec "$SRV" wg set "$SIF" listen-port 51820 private-key "$RIG_DIR/srv.key"
  ip -n "$SRV" addr add 10.66.0.1/24 dev "$SIF"
  ip -n "$SRV" link set "$SIF" up

  # Server-side counters: the oracle of the leak tests.
  ip netns exec "$SRV" nft -f - <<'NFT'
table inet rig_observe {
  chain input {
    type filter hook input priority filter; policy accept;
    iifname "vlts0" ip saddr != 10.200.0.0/24 counter drop comment "spoofed"
    iifname "vltsrv0" counter comment "in_tunnel"
    iifname "vlts0" udp dport 51820 counter comment "wireguard"
    iifname "vlts0" ip daddr 10.99.0.2 tcp dport 8443 counter comment "api"
    iifname "vlts0" ip daddr 10.99.0.1 counter comment "outside_tunnel"
    meta l4proto { udp, tcp } th dport 53 iifname "vlts0" counter comment "dns_outside"
    meta l4proto { udp, tcp } th dport 53 iifname "vltsrv0" counter comment "dns_in_tunnel"
    iifname "vlts0" ip saddr 10.200.0.2 udp dport != 51820 counter comment "udp_outside"
  }
}
NFT

  # ip netns exec bind-mounts each file of /etc/netns/NAME over /etc, so the
  # client's resolv.conf and hosts are its own; resolvconf keeps its state in
  # a private folder and makes no backup in the host's /etc.
  mkdir -p "/etc/netns/$CLI"
  printf '# Generated by resolvconf\n' > "/etc/netns/$CLI/resolv.conf"
  printf 'resolv_conf=/etc/resolv.conf\nstate_dir=/run/%s-resolvconf\n' "$CLI" > "/etc/netns/$CLI/resolvconf.conf"
  printf '127.0.0.1 localhost\n10.99.0.2 api.veltra.test\n' > "/etc/netns/$CLI/hosts"
  echo 'nameserver 10.200.0.1' | ip netns exec "$CLI" resolvconf -a "$CVETH"
}

rig_status() {
  have_ns "$CLI" && have_ns "$SRV" && ip netns exec "$SRV" wg show "$SIF" >/dev/null 2>&1
}

case "${1:-}" in
  up) rig_up ;;
  down) rig_down ;;
  status) rig_status ;;
  *) echo "usage: $0 up|down|status" >&2; exit 2 ;;
esac
