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
  SUDO_UID=$sudo_uid SUDO_GID=$sudo_uid give_back_checkout
  got=$(cd "$here" && find . -printf '%p %U:%G\n' | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "$name: $got, want $want"
  [ "$(stat -c %U "$work/outside")" = root ] || fail "$name: the link's target outside the checkout changed hands"
done <<EOT
the user's checkout|65534|65534|. 65534:0 ./build 65534:65534 ./build/sub 65534:65534 ./build/sub/x.o 65534:65534 ./node_modules 65534:65534 ./node_modules/.bin 65534:65534 ./node_modules/.bin/tool 65534:65534 ./tracked 65534:0 
root's checkout|0|65534|. 0:0 ./build 0:0 ./build/sub 0:0 ./build/sub/x.o 0:0 ./node_modules 0:0 ./node_modules/.bin 0:0 ./node_modules/.bin/tool 0:0 ./tracked 0:0 
not through sudo|65534||. 65534:0 ./build 0:0 ./build/sub 0:0 ./build/sub/x.o 0:0 ./node_modules 0:0 ./node_modules/.bin 0:0 ./node_modules/.bin/tool 0:0 ./tracked 65534:0 
EOT
exit "$failed"
