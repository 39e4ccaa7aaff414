#!/usr/bin/env bash
# scripts/common.sh: a step's output is kept out of the way unless it
# fails, and a run through sudo gives the checkout's new files back to the
# user who ran it, and nothing outside it.
#   bash scripts/common_test.sh        (root, for chown; exit 77 skips)
set -uo pipefail
[ "$(id -u)" -eq 0 ] || exit 77
src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# A step that works says its line and nothing else; one that fails shows
# its log without ninja's progress lines, and returns the status.
here=$work/steps
mkdir -p "$here"
. "$src"
out=$(step ok "Doing it..." sh -c 'echo "[1/2] Building x"; echo noise' 2>&1)
[ "$out" = "Doing it..." ] || fail "a step that works printed: $out"
out=$(step bad "Doing it..." sh -c 'echo "[1/2] Building x"; echo "x.cpp:3: error: no"; exit 3' 2>&1)
rc=$?
[ "$rc" -eq 3 ] || fail "a failed step returned $rc"
grep -q '^x.cpp:3: error: no$' <<<"$out" || fail "a failed step hid its error: $out"
grep -q 'Building x' <<<"$out" && fail "a failed step showed ninja's progress: $out"
grep -q 'build/logs/bad.log' <<<"$out" || fail "a failed step did not say where its log is: $out"

# nobody (65534) plays the user who ran sudo; a root-owned file outside the
# checkout is linked from inside it.
touch "$work/outside"
while IFS='|' read -r name owner sudo_uid want; do
  here=$work/$name
  mkdir -p "$here/build/sub" "$here/node_modules/.bin"
  touch "$here/tracked" "$here/build/sub/x.o"
  ln -s "$work/outside" "$here/node_modules/.bin/tool"
  chown "$owner" "$here" "$here/tracked"
  (cd "$here" && checkout_uid=$sudo_uid checkout_gid=$sudo_uid give_back_checkout)
  got=$(cd "$here" && find . -printf '%p %U:%G\n' | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "$name: $got, want $want"
  [ "$(stat -c %U "$work/outside")" = root ] || fail "$name: the link's target outside the checkout changed hands"
done <<EOT
the user's checkout|65534|65534|. 65534:0 ./build 65534:65534 ./build/sub 65534:65534 ./build/sub/x.o 65534:65534 ./node_modules 65534:65534 ./node_modules/.bin 65534:65534 ./node_modules/.bin/tool 65534:65534 ./tracked 65534:0 
root's checkout|0|65534|. 0:0 ./build 0:0 ./build/sub 0:0 ./build/sub/x.o 0:0 ./node_modules 0:0 ./node_modules/.bin 0:0 ./node_modules/.bin/tool 0:0 ./tracked 0:0 
not through sudo|65534||. 65534:0 ./build 0:0 ./build/sub 0:0 ./build/sub/x.o 0:0 ./node_modules 0:0 ./node_modules/.bin 0:0 ./node_modules/.bin/tool 0:0 ./tracked 65534:0 
EOT

# The checkout's owner races the hand-back: a folder root made is swapped,
# over and over, for a link to a root-owned tree of the same relative
# names (and back). However the rounds fall, nothing of that tree changes
# hands.
chmod 0755 "$work"
here=$work/race
tree=$work/tree
for i in $(seq 20); do
  mkdir -p "$tree/d$i"
  for j in $(seq 10); do : >"$tree/d$i/f$j"; done
done
mkdir "$here"
cp -a "$tree" "$here/build"
chown 65534:65534 "$here"
setpriv --reuid=65534 --regid=65534 --clear-groups bash -c '
  cd "$1" || exit 1
  for ((r = 1; r <= 3000; r++)); do
    [ -e stop ] && break
    mv -T build build.real && ln -sT "$2" build && rm build && mv -T build.real build
  done
  echo "$r" >rounds' racer "$here" "$tree" 2>/dev/null &
racer=$!
for _ in $(seq 30); do
  chown -R 0:0 "$here"/build* 2>/dev/null
  (cd "$here" && checkout_uid=65534 checkout_gid=65534 give_back_checkout)
done
touch "$here/stop"
wait "$racer"
[ "$(cat "$here/rounds" 2>/dev/null || echo 0)" -gt 1 ] || fail "the racer did not race"
changed=$(find "$tree" \( ! -uid 0 -o ! -gid 0 \) -printf '%P ')
[ -z "$changed" ] || fail "the hand-back gave away what a swapped link led to: $changed"

# The checkout itself swapped for a link, after the script went in: the
# hand-back acts on the folder it runs in, and that is no longer the
# checkout's path, so nothing is given.
here=$work/moved
mkdir -p "$here/build" "$work/own"
: >"$work/own/roots"
chown 65534 "$here" "$work/own"
(cd "$here" && mv "$here" "$work/moved.away" && ln -s "$work/own" "$here" &&
  checkout_uid=65534 checkout_gid=65534 give_back_checkout)
[ "$(stat -c %U "$work/own/roots")" = root ] || fail "the hand-back followed the checkout's path to another folder"
[ "$(stat -c %U "$work/moved.away/build")" = root ] || fail "the hand-back acted on a folder its path no longer leads to"

# The demo's clean-up (remove_below . build/dev/demo, from the checkout)
# removes the demo's folder, and nothing that a link on the way leads to:
# each row makes the checkout's build, and names what must be gone from
# the checkout and what must be left outside it.
while IFS='|' read -r name make gone kept; do
  here=$work/demo-$name
  out=$work/outside-$name
  mkdir -p "$here" "$out/dev/demo/home" "$out/demo/home"
  : >"$out/dev/demo/home/x"
  : >"$out/demo/home/x"
  (cd "$here" && eval "$make")
  (cd "$here" && remove_below . build/dev/demo) || fail "$name: the clean-up failed"
  for p in $gone; do
    if [ -e "$here/$p" ] || [ -L "$here/$p" ]; then fail "$name: $p is still there"; fi
  done
  for p in $kept; do
    [ -e "$p" ] || fail "$name: $p went"
  done
done <<EOT
plain|mkdir -p build/dev/demo/home build/dev/other; : >build/dev/demo/home/x|build/dev/demo|$work/demo-plain/build/dev/other
link-at-build-dev|mkdir build; ln -s "$work/outside-link-at-build-dev" build/dev||$work/outside-link-at-build-dev/demo/home/x
link-at-build|ln -s "$work/outside-link-at-build" build||$work/outside-link-at-build/dev/demo/home/x
demo-a-link|mkdir -p build/dev; ln -s "$work/outside-demo-a-link/demo" build/dev/demo|build/dev/demo|$work/outside-demo-a-link/demo/home/x
EOT
exit "$failed"
