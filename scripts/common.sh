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

# What a run through sudo made in the checkout (the build folders,
# testing/service/node_modules, git's refreshed index, a test's files whose
# throwaway user is gone) belongs to the user who ran sudo, as if they had
# made it themselves; their later build or npm then works. A checkout that
# is not that user's own is left as it is.
give_back_checkout() {
  local uid=${SUDO_UID:-} gid=${SUDO_GID:-}
  [ -n "$uid" ] && [ "$uid" != 0 ] || return 0
  [ "$(stat -c %u "$here")" = "$uid" ] || return 0
  find "$here" -xdev \( -uid 0 -o -nouser \) -exec chown -h "$uid:${gid:-$uid}" {} + 2>/dev/null || true
}
