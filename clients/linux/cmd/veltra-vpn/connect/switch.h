// A second connect while one owns the tunnel: hand the named server to the
// owner and wait until the public status file shows it connected there.
#pragma once

#include <chrono>

#include "veltra-vpn/connect/args.h"

namespace veltra::cmd {

// True when the request was handed to the owner (whatever the wait gave);
// false when there was nothing to hand over. `args` are connect's words as
// the command read them.
bool switchRunningTunnel(const ConnectArgs& args);

// Test seam: the pause between status reads (zero restores 500 ms).
void SetSwitchPollIntervalForTesting(std::chrono::milliseconds interval);

}  // namespace veltra::cmd
