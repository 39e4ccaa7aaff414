// The connect lock: one process at a time owns the tunnel. The owner holds
// an exclusive flock on "connect.lock" for its whole life and writes its pid
// into the file; everyone else finds the owner through OwnerPID.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/error.h"

namespace veltra::tunnel {

inline constexpr std::string_view kConnectLockFile = "connect.lock";

// Another live process holds the connect lock.
inline const core::Sentinel kErrConnectLockHeld{"another veltra-vpn connect is already managing the tunnel"};

// Takes the connect lock for the rest of this process's life. Success: the
// caller owns the tunnel (also when it already held the lock). An error that
// Is(kErrConnectLockHeld): another process owns it. Any other error: the lock
// could not be taken at all, and the caller must not act as an owner.
core::Status AcquireConnectLock();

// The pid of the live veltra-vpn process that owns the tunnel, or 0. A pid
// recorded in the lock or state file is believed only while some process
// really holds the lock, so a dead owner's pid reused by another program is
// never reported. The holder itself gets its own pid.
pid_t OwnerPID();

// True when some process holds "connect.lock" (probed with a non-blocking
// shared lock that is dropped at once).
bool connectLockHeld();
// The pid written in "connect.lock" when it names a veltra-vpn process, or 0.
pid_t lockOwnerPID();
// True when /proc/<pid>/comm begins with "veltra-vpn".
bool processIsVeltraVPN(pid_t pid);

}  // namespace veltra::tunnel
