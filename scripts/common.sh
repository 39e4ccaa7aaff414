# Sourced by the scripts, after they set $here to the checkout: a line that
# says what each long step does, the step's own output kept in a log that
# is shown only when the step fails, and what a run through sudo made in
# the checkout given back to the user who ran sudo.

logs=$here/build/logs

# step NAME TEXT CMD...: says TEXT, runs CMD with its output in
# build/logs/NAME.log and, when CMD fails, shows that log (without ninja's
# "[n/N]" progress lines, which bury the error) and returns CMD's status.
step() {
  local name=$1 text=$2 log rc=0
  shift 2
  log=$logs/$name.log
  mkdir -p "$logs"
  echo "$text"
  "$@" >"$log" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "That failed (exit status $rc). Its output, kept in ${log#"$here"/}:" >&2
    grep -v '^\[[0-9]*/[0-9]*\] ' "$log" >&2 || true
  fi
  return "$rc"
}

# The user who ran the script through sudo, read once when it starts:
# scripts/test.sh clears sudo's variables for what it runs, and keeps
# these across its own restart.
checkout_uid=${SUDO_UID:-}
checkout_gid=${SUDO_GID:-}

# What a run through sudo made in the checkout (the build folders,
# testing/service/node_modules, git's refreshed index, a test's files whose
# throwaway user is gone) belongs to the user who ran sudo, as if they had
# made it themselves; their later build or npm then works. A checkout that
# is not that user's own is left as it is.
#
# That user may rename and replace anything in their checkout while this
# runs, so nothing is reached by a path from the top: it acts on the folder
# the script runs in (the checkout, which the scripts enter at their start,
# and only while $here still leads there), find walks it without following
# a link and runs chown in each folder it holds open, on names in that
# folder, without following a link at the last one. A folder swapped for a
# link meanwhile leads chown nowhere else. Only bash, coreutils and
# findutils: it also runs on a failed set-up.
give_back_checkout() {
  local uid=${checkout_uid:-} gid=${checkout_gid:-}
  [ -n "$uid" ] && [ "$uid" != 0 ] || return 0
  [ "$(stat -c %d:%i . 2>/dev/null)" = "$(stat -L -c %d:%i "$here" 2>/dev/null)" ] || return 0
  [ "$(stat -c %u .)" = "$uid" ] || return 0
  # -execdir refuses a search path with a relative folder in it.
  PATH=/usr/sbin:/usr/bin:/sbin:/bin find . -xdev \( -uid 0 -o -nouser \) \
    -execdir chown -h "$uid:${gid:-$uid}" {} + 2>/dev/null || true
}

# remove_below DIR PATH: removes DIR/PATH (PATH relative, its parts plain
# names), reached from DIR one folder at a time without following a link:
# a link put in place of a folder on the way (build or build/dev, by the
# owner of the checkout) ends the walk there, and what it leads to is left
# alone. rm removes the last part from the folder find holds open, and
# follows no link inside it either. DIR "." is the folder the script runs
# in, wherever its path leads by then.
remove_below() {
  local rel=$2 walked=. i
  local -a parts keep=(-path .)
  IFS=/ read -r -a parts <<<"$rel"
  for ((i = 0; i < ${#parts[@]} - 1; i++)); do
    walked=$walked/${parts[i]}
    keep+=(-o -path "$walked")
  done
  (cd -P -- "$1" && PATH=/usr/sbin:/usr/bin:/sbin:/bin find . \
    \( -path "./$rel" -prune -execdir rm -rf -- {} + \) -o \( "${keep[@]}" \) -o -prune)
}
