// Stopping the connect process that owns the tunnel: SIGTERM, then up to
// 200 checks 100 ms apart (20 s) for it to go, its own teardown doing the
// work. Shared by disconnect and uninstall.
#pragma once

namespace veltra::cmd {

enum class OwnerStop {
  kNone,          // no live owner other than this process, or it could not be signalled
  kGone,          // it exited within the wait
  kKilled,        // it outlived the wait and was killed
  kStillRunning,  // it outlived the wait (and SIGKILL, when asked for)
};

// With `kill_after_wait`, an owner still there after the wait is killed
// and awaited, so that nothing it was doing (a recovery re-arming the kill
// switch and the tunnel) can run after the caller's own teardown.
OwnerStop stopOwner(bool kill_after_wait = false);

}  // namespace veltra::cmd
