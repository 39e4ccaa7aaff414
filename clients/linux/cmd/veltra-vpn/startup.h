// Start-up of every run, before the first argument is looked at, and the
// services it leaves for the commands.
#pragma once

#include "core/error.h"

namespace veltra::config {
struct Config;
}
namespace veltra::api {
class Client;
}
namespace veltra::tunnel {
class Manager;
}

namespace veltra::cmd {

// In order: colour output on or off from the terminal's capabilities, the
// palette for its colour depth, the signal guard, then the settings, the
// account API client, the tunnel manager, the control-plane hooks and the
// clean-up after a crashed run.
void startUp();

// Removes the start-up signal guard, for commands that handle signals
// themselves; a no-op before startUp and after the first call.
void releaseGuard();

// The process's shared services, built by startUp before any command runs.
config::Config* settings();
api::Client* apiClient();
tunnel::Manager* tunnelManager();

// Whether a sealed token file exists for the invoking user.
bool hasTokens();
// The ownership check of the host tools run as root.
core::Status validatePrivilegedBinaries();

}  // namespace veltra::cmd
