#!/usr/bin/env bash
# Sets up the machine, builds the program and opens its full-screen app for
# real, against the local test service and a real WireGuard peer: you sign
# in through the app's own form, and its connect goes through sudo to the
# command-line client as root, which brings up the post-quantum tunnel with
# its kill switch.
#
#   bash scripts/demo.sh            the app
#   bash scripts/demo.sh connect    `veltra-vpn connect` on the command line
#
# Needs root. Everything lives in two network namespaces of its own
# (vlt-cli, the client; vlt-srv, the server with the WireGuard peer on
# 10.200.0.1:51820 across the link and the account API beyond it on
# 10.99.0.2:8443, so that the API's traffic enters the tunnel once it is
# up, as on the internet), and the client runs in a mount namespace of its
# own too: a private /run, the home build/dev/demo/home and, for the app, a
# sudoers rule that exists only there. The app runs as the user who started
# the script through sudo, or as a throwaway user when root started it
# directly. The host's network, /etc/sudoers.d and your own settings are
# never touched; under /run and /etc/netns it makes only the namespaces'
# entries, their resolver files and the peer's WireGuard socket, and on
# quit, Ctrl+C or a closed terminal it removes everything it made but the
# rig's lock file.
#
# VELTRA_DEMO_BUILD=DIR runs the program of an existing test build instead
# of setting up and building one, and VELTRA_RIG_LOCK names the rig's lock
# file: the end-to-end test of this script runs CI's build and holds the
# rig lock itself.
#
# Run through sudo, what it makes in the checkout (the build, the test
# service's packages) is left to the user who ran sudo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
. scripts/common.sh

mode=${1:-app}
case "$mode" in
  app | connect) ;;
  *)
    echo "usage: bash scripts/demo.sh [connect]   (as root)" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "demo: it needs root: sudo bash scripts/demo.sh" >&2
  exit 1
fi
# Until the rig's clean-up takes over below (and not across the exec, whose
# script sets its own).
trap give_back_checkout EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM

# What runs as root here does so in a keyring session of its own, so
# nothing of ours is left in root's user keyring afterwards.
if [ "${VELTRA_OWN_KEYRING_SESSION:-}" != 1 ]; then
  [ -n "${VELTRA_DEMO_BUILD:-}" ] || bash scripts/setup.sh
  command -v keyctl >/dev/null || {
    echo "demo: keyctl is missing: run bash scripts/setup.sh" >&2
    exit 1
  }
  export VELTRA_OWN_KEYRING_SESSION=1
  # keyctl names the session it joined on its standard error: that line
  # goes nowhere, and the script gets the real one back from fd 3.
  exec keyctl session - bash "$0" "$@" 3>&2 2>/dev/null
fi
if [ -e /proc/self/fd/3 ]; then exec 2>&3 3>&-; fi
if [ -n "${VELTRA_DEMO_BUILD:-}" ]; then
  build=$(cd "$VELTRA_DEMO_BUILD" && pwd)
else
  build=$here/build/dev
  targets=(veltra-vpn)
  [ "$mode" = connect ] && targets+=(veltra-demo-signin)
  step build-dev "Building the program (a few minutes on a fresh machine)..." \
    sh -c 'cmake --preset dev && cmake --build --preset dev -j "$(nproc)" --target "$@"' sh "${targets[@]}"
fi

vvpn=$build/clients/linux/cmd/veltra-vpn/veltra-vpn
signin=$build/clients/linux/cmd/veltra-vpn/veltra-demo-signin
demo=$build/demo
# The rig's keys, logs and process ids go in root's own /run, reached
# through no folder that the checkout's owner can change: rig.sh removes
# its folder by path, which a link at build or build/dev would lead
# elsewhere.
export RIG_DIR=/run/veltra-demo-rig
# The demo's folder goes without following a link on the way to it
# (common.sh): one at build or build/dev, which the checkout's owner may
# put there, would lead rm -rf to a folder named demo elsewhere.
remove_demo() {
  if [ -n "${VELTRA_DEMO_BUILD:-}" ]; then
    remove_below "$build" demo
  else
    remove_below . build/dev/demo
  fi
}

# One rig per machine (wireguard-go's sockets are machine-wide): the lock
# the tests take too, on fd 9. Whatever may outlive this script runs with
# fd 9 closed, so the lock goes when the script goes, however it ends.
lock=${VELTRA_RIG_LOCK:-/run/lock/veltra-rig.lock}

# A process's start time (clock ticks after boot, field 22 of its stat):
# with its id, it tells the process from a later one that got the id.
start_time() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  # shellcheck disable=SC2086
  set -- ${stat##*) }
  echo "${20}"
}
describe() {
  local cmd
  cmd=$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | cut -c1-80)
  echo "process $1 (${cmd% })"
}
# The lock's holder writes "PID START" into it, as the tests' rig does:
# that process, while it still runs.
recorded_owner() {
  local pid start
  read -r pid start 2>/dev/null <"$lock" || return 0
  if [[ $pid =~ ^[0-9]+$ ]] && [ "$pid" != $$ ] && [ "$(start_time "$pid")" = "$start" ]; then
    echo "$pid"
  fi
}
# Whether process $1 is this script or one of its descendants (a command
# substitution's shell keeps a copy of fd 9); one that is gone holds
# nothing, and counts as ours.
ours() {
  local p=$1 stat
  while [ "$p" -gt 1 ]; do
    [ "$p" = $$ ] && return 0
    read -r stat 2>/dev/null <"/proc/$p/stat" || return 0
    # shellcheck disable=SC2086
    set -- ${stat##*) }
    p=$2
  done
  return 1
}
# The other processes that have the lock open, those blocked in flock
# included.
lock_openers() {
  local p
  for p in $(find /proc/[0-9]*/fd -lname "$(readlink -f "$lock")" 2>/dev/null | cut -d/ -f3 | sort -un); do
    ours "$p" || echo "$p"
  done
}
# The lock's entries in /proc/locks, which names a file by its device (in
# hex) and inode: "taken PID" for the process that took it, "waits PID"
# for each one blocked in flock.
lock_entries() {
  local maj min ino
  read -r maj min ino < <(stat -L -c '%Hd %Ld %i' "$lock")
  awk -v id="$(printf '%02x:%02x:%s' "$maj" "$min" "$ino")" '
    $2 == "FLOCK" && $6 == id { print "taken", $5 }
    $2 == "->" && $3 == "FLOCK" && $7 == id { print "waits", $6 }' /proc/locks
}
# The process that took the lock, while it still has it open.
lock_taker() {
  local pid
  pid=$(lock_entries | awk '$1 == "taken" { print $2; exit }')
  if [ -n "$pid" ] && lock_openers | grep -qx "$pid"; then echo "$pid"; fi
}

take_rig_lock() {
  local owner said='' p remains others waiting
  mkdir -p "$(dirname "$lock")"
  # Opened without truncating: the holder's record stays readable.
  exec 9<>"$lock"
  until flock -n 9; do
    owner=$(recorded_owner)
    [ -n "$owner" ] || owner=$(lock_taker)
    if [ -z "$owner" ]; then
      # The process that took the lock is gone, yet the lock is held: by
      # a copy of it that a run which ended without its clean-up left to
      # the processes of the rig's namespaces (the peer's wireguard-go, the
      # service). Those are removed; anything else but the runs waiting
      # for the lock too is waited for.
      remains='' others=''
      waiting=$(lock_entries | awk '$1 == "waits" { print $2 }')
      for p in $(lock_openers); do
        grep -qx "$p" <<<"$waiting" && continue
        case "$(ip netns identify "$p" 2>/dev/null)" in
          vlt-cli | vlt-srv) remains=1 ;;
          *) others=${others:-$p} ;;
        esac
      done
      if [ -n "$remains" ] && [ -z "$others" ]; then
        step rig-down "demo: a run that has ended left the rig holding its lock; removing its namespaces and processes..." \
          bash testing/rig/rig.sh down 9>&-
        continue
      fi
      owner=$others
    fi
    if [ "$owner" != "$said" ]; then
      if [ -n "$owner" ]; then
        echo "demo: waiting for the rig, which $(describe "$owner") holds (a test run or another demo)..." >&2
      else
        echo "demo: waiting for the rig (a test run holds it)..." >&2
      fi
      said=$owner
    fi
    if flock -w 2 9; then break; fi
  done
  printf '%s %s\n' $$ "$(start_time $$)" >"$lock"
}
take_rig_lock
# A demo or a test run that was killed leaves its namespaces and their
# processes (the peer, the service, the client) running; the rig's set-up
# below removes them first.
if ip netns list 2>/dev/null | grep -Eq '^vlt-(cli|srv)( |$)'; then
  echo "demo: removing what an earlier run that was killed left: its namespaces and their processes."
fi

# The app's user: the one who ran sudo, else one made for this run and
# known again by its comment (a run that was killed leaves it behind).
app_user=
made_user=
made_comment="veltra-vpn demo, removed when it ends"
if [ "$mode" = app ]; then
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && id -u "$SUDO_USER" >/dev/null 2>&1; then
    app_user=$SUDO_USER
  else
    app_user=veltra-demo
    made_user=1
  fi
fi

remove_user() {
  # Its processes all ran in the namespaces, and end with them.
  for _ in $(seq 100); do
    pgrep -u "$app_user" >/dev/null || break
    sleep 0.1
  done
  userdel "$app_user" || echo "demo: could not remove the user $app_user" >&2
}

service_pid=
cleanup() {
  set +e
  trap '' INT HUP TERM
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  bash testing/rig/rig.sh down
  [ -n "$made_user" ] && id -u "$app_user" >/dev/null 2>&1 && remove_user
  remove_demo
  give_back_checkout
  echo "demo: the namespaces, the peer, the service${made_user:+, the user $app_user} and the demo's files are gone."
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM

if [ -n "$made_user" ] && getent passwd "$app_user" >/dev/null; then
  if [ "$(getent passwd "$app_user" | cut -d: -f5)" != "$made_comment" ]; then
    echo "demo: a user named $app_user exists and is not the demo's; run the demo through sudo as yourself" >&2
    made_user=
    exit 1
  fi
  bash testing/rig/rig.sh down
  remove_user
fi

remove_demo
mkdir -p "$demo"
chmod 0755 "$demo"
step rig "Starting the rig: two network namespaces and a WireGuard peer..." bash testing/rig/rig.sh up 9>&-

# The account API in the server namespace; every connection it hands out
# becomes a peer of the rig's WireGuard server, with the pre-shared key it
# sealed to the client's ML-KEM key.
echo "Starting the test service..."
ip netns exec vlt-srv node testing/service/server.mjs --pki "$build/testing/service/pki" \
  --host 10.99.0.2 --port 8443 --control-socket "$demo/control.sock" \
  --wg-interface vltsrv0 --wg-endpoint 10.200.0.1:51820 --stealth-port 9>&- >"$demo/service.log" 2>&1 &
service_pid=$!
# Up to a minute: Node.js starts slowly on a busy machine.
for _ in $(seq 600); do
  ip netns exec vlt-cli bash -c 'exec 3<>/dev/tcp/10.99.0.2/8443' 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || {
    cat "$demo/service.log" >&2
    exit 1
  }
  sleep 0.1
done

# Settings: kill switch on, the tunnel's resolver.
settings='{"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1"}'

# Runs "$@" as root in the client's network namespace and a mount
# namespace of its own, with the host's cgroup tree, mounts and all, at
# /sys/fs/cgroup: `ip netns exec` mounts a fresh sysfs, in which the split
# tunnel finds no cgroup hierarchy to put its cgroup in. The tree is bound
# aside in a private mount namespace first, then back in place inside; the
# host's mounts are never touched.
in_client() {
  mkdir -p "$demo/cgroup"
  local inner='mount --rbind "$DEMO/cgroup" /sys/fs/cgroup && umount -l "$DEMO/cgroup" || exit 1
shift
exec "$@"'
  DEMO=$demo unshare --mount --propagation private sh -c 'mount --rbind /sys/fs/cgroup "$DEMO/cgroup" || exit 1
exec ip netns exec vlt-cli unshare --mount --propagation private sh -c "$1" sh "$@"' sh "$inner" "$@"
}

# ---- connect: the command-line client as root -----------------------------

connect_demo() {
  install -d -m 0700 "$demo/home" "$demo/home/.config" "$demo/home/.config/veltra-vpn"
  printf '%s\n' "$settings" >"$demo/home/.config/veltra-vpn/config.json"

  # No kernel module here means wg-quick starts wireguard-go, whose banner
  # would land in the middle of the live checklist: it writes to a log.
  printf '#!/bin/sh\nexec wireguard-go "$@" >>"%s/wireguard-go.log" 2>&1\n' "$demo" >"$demo/wireguard-go-quiet"
  chmod 0700 "$demo/wireguard-go-quiet"

  # The client's own /run (the status file and the runtime directory), with
  # the rig's resolvconf state carried over so wg-quick's DNS line works.
  local prelude='set -e
mkdir -p "$DEMO/resolvconf"; mount --bind /run/vlt-cli-resolvconf "$DEMO/resolvconf"
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/vlt-cli-resolvconf; mount --bind "$DEMO/resolvconf" /run/vlt-cli-resolvconf
set +e'
  client() {
    in_client env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u DOAS_USER -u PKEXEC_UID HOME="$demo/home" DEMO="$demo" \
      WG_QUICK_USERSPACE_IMPLEMENTATION="$demo/wireguard-go-quiet" \
      sh -c "$prelude"'
exec "$@"' sh "$@" 9>&-
  }

  client "$signin" user@veltra.test demo-password
  echo
  # Where a kernel module makes WireGuard interfaces, wg-quick says nothing
  # of the kind.
  if ! ip -n vlt-cli link add vltprobe0 type wireguard 2>/dev/null; then
    echo "demo: wg-quick's \"Unknown device type\" and \"Missing WireGuard kernel module\" below are expected: with no kernel module here, wireguard-go, the userspace one, takes over."
  else
    ip -n vlt-cli link del vltprobe0
  fi
  echo "demo: connecting; press Ctrl+C to disconnect."
  echo
  client "$vvpn" connect || true
}

# ---- app: the full-screen app as an ordinary user --------------------------

# Where the app's mount namespace shows the demo's pieces: root's own copy
# of the program (what root runs for the user must be root's, in a folder
# only root can write) and the home.
app_dir=/run/veltra-demo
app_home=$app_dir/home

# The first of the system directories that holds `name`, as the app looks
# for the programs it has run as root.
system_program() {
  local d
  for d in /usr/sbin /usr/bin /sbin /bin; do
    if [ -x "$d/$1" ]; then
      echo "$d/$1"
      return 0
    fi
  done
  echo "demo: $1 is missing" >&2
  return 1
}

# Runs as root in the client's network namespace and a mount namespace of
# its own; $DEMO, $VVPN, $APP_USER, $APP_UID, $APP_GID and $CA come from
# the script.
app_namespace() {
  set -e
  local app=/run/veltra-demo/veltra-vpn home=/run/veltra-demo/home v
  # A private /run (the status file, the runtime directory, sudo's time
  # stamps), with the rig's resolvconf state carried over so that
  # wg-quick's DNS line works.
  mkdir -p "$DEMO/resolvconf"
  mount --bind /run/vlt-cli-resolvconf "$DEMO/resolvconf"
  mount -t tmpfs -o mode=0755 tmpfs /run
  mkdir -p /run/vlt-cli-resolvconf
  mount --bind "$DEMO/resolvconf" /run/vlt-cli-resolvconf
  mkdir -m 0755 /run/veltra-demo "$home"
  install -m 0755 "$VVPN" "$app"
  mount --bind "$DEMO/home" "$home"
  # The demo's sudoers rule, and a user database in which the user's home
  # is the demo's: sudo's child, root acting for the user, finds the
  # user's settings and sign-in there and nowhere else.
  mount --bind "$DEMO/sudoers.d" /etc/sudoers.d
  mount --bind "$DEMO/passwd" /etc/passwd
  reach_ca
  set +e

  # The app in a keyring session of its own, the user's, and not the
  # script's, which is root's (keyctl's line on the session it joined goes
  # nowhere).
  local -a app_env=("HOME=$home" "PATH=/usr/local/bin:/usr/bin:/bin")
  for v in TERM COLORTERM LANG LC_ALL LC_CTYPE NO_COLOR VELTRA_COLOR VELTRA_ASCII; do
    [ -n "${!v:-}" ] && app_env+=("$v=${!v}")
  done
  # A hang-up or Ctrl+C ends the app; this shell goes on to what follows.
  trap : HUP INT TERM
  local start='exec 3>&2 2>/dev/null; exec keyctl session - sh -c "exec \"\$0\" 2>&3 3>&-" "$0"'
  runuser -u "$APP_USER" -- env -i "${app_env[@]}" sh -c "$start" "$app"
  # An app that was killed could not give the terminal back.
  if [ $? -gt 128 ] && [ -t 0 ] && [ -t 1 ]; then
    stty sane
    printf '\033[?1049l\033[?25h'
  fi
  # A tunnel that the app left up (it was killed, or told to quit at once)
  # ends with it.
  if ip link show veltravpn0 >/dev/null 2>&1 || nft list table inet veltra_vpn_killswitch >/dev/null 2>&1; then
    echo "demo: the app left the tunnel up; disconnecting."
    SUDO_USER=$APP_USER "$app" disconnect
  fi
}

# The app reads the test service's CA from the build folder (the build
# names the file). Where a folder above it keeps other users out (a
# checkout in /root), this namespace shows, in that folder's place, a
# fresh one holding only the CA's folder.
reach_ca() {
  local dir=${CA%/*} path='' part top=''
  can() { setpriv --reuid="$APP_UID" --regid="$APP_GID" --init-groups test "$@"; }
  [ -n "$CA" ] && ! can -r "$CA" || return 0
  local IFS=/
  set -f
  for part in $dir; do
    [ -n "$part" ] || continue
    path=$path/$part
    if ! can -x "$path"; then
      top=$path
      break
    fi
  done
  set +f
  [ -n "$top" ] || return 0
  mkdir /run/veltra-demo/pki
  mount --bind "$dir" /run/veltra-demo/pki
  mount -t tmpfs -o mode=0755 tmpfs "$top"
  mkdir -p "$dir"
  mount --bind /run/veltra-demo/pki "$dir"
}

app_demo() {
  command -v sudo >/dev/null || {
    echo "demo: sudo is missing: run bash scripts/setup.sh" >&2
    exit 1
  }
  if ! grep -Eq '^[[:space:]]*[@#]includedir[[:space:]]+/etc/sudoers\.d[[:space:]]*$' /etc/sudoers; then
    echo "demo: /etc/sudoers does not read /etc/sudoers.d, where the demo's rule goes" >&2
    exit 1
  fi
  if [ -n "$made_user" ]; then
    useradd --system --user-group --no-create-home --home-dir "$app_home" --shell /usr/sbin/nologin \
      --comment "$made_comment" "$app_user"
  fi
  local uid gid true_path setsid_path exe=$app_dir/veltra-vpn rule=$demo/sudoers.d/veltra-demo
  uid=$(id -u "$app_user")
  gid=$(id -g "$app_user")
  true_path=$(system_program true)
  setsid_path=$(system_program setsid)

  install -d -m 0700 -o "$uid" -g "$gid" "$demo/home" "$demo/home/.config" "$demo/home/.config/veltra-vpn"
  printf '%s\n' "$settings" >"$demo/home/.config/veltra-vpn/config.json"
  chown "$uid:$gid" "$demo/home/.config/veltra-vpn/config.json"
  chmod 0600 "$demo/home/.config/veltra-vpn/config.json"

  # What the app runs through sudo: its check for cached credentials, and
  # the program behind setsid -w to connect and disconnect. Without
  # use_pty the child's output reaches the app's session log as it is;
  # fqdn would look the host's name up in the namespace's /etc/hosts, which
  # does not know it, and warn on every run.
  install -d -m 0755 "$demo/sudoers.d"
  cat >"$rule" <<EOF
# The demo's one rule, seen only inside its mount namespace: $app_user may
# run, as root and without a password, what the app runs through sudo and
# nothing else.
Defaults !fqdn
Defaults:$app_user !use_pty
$app_user ALL=(root) NOPASSWD: $true_path "", $setsid_path -w $exe connect, $setsid_path -w $exe connect *, $setsid_path -w $exe disconnect
EOF
  chmod 0440 "$rule"
  visudo -cqf "$rule" >/dev/null

  awk -F: -v u="$app_user" '$1 != u' /etc/passwd >"$demo/passwd"
  getent passwd "$app_user" | awk -F: -v OFS=: -v h="$app_home" '{ $6 = h; print }' >>"$demo/passwd"
  chmod 0644 "$demo/passwd"

  cat <<EOF

  The app opens now, as $app_user, signed out. The local account service
  has one account:

      e-mail    user@veltra.test
      password  demo-password

  and creating a new one on the Settings pane works too.

  l signs in (tab moves to the password, enter sends), 2 shows the servers,
  the arrow keys and enter connect to one; d disconnects, ? shows every key
  and q quits. Connecting goes through sudo, which here lets $app_user run
  only the program's connect and disconnect as root, without a password.

  Press Enter to open the app.
EOF
  read -r _ || true

  DEMO=$demo VVPN=$vvpn APP_USER=$app_user APP_UID=$uid APP_GID=$gid \
    CA=$(sed -n 's/^VELTRA_API_CA_FILE:FILEPATH=//p' "$build/CMakeCache.txt") \
    in_client bash -c "$(declare -f app_namespace reach_ca); app_namespace" 9>&- || true
  echo
}

if [ "$mode" = connect ]; then
  connect_demo
else
  app_demo
fi
