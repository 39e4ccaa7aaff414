// The tunnel side of the start-up: the one idle tunnel manager, and the
// clean-up of what a crashed run left on the host, which runs on every
// start whatever the command.

#include "services.h"
#include "startup.h"
#include "tunnel/binaries.h"
#include "tunnel/manager.h"
#include "tunnel/orphans.h"

namespace veltra::cmd {

namespace {
tunnel::Manager* g_manager = nullptr;  // never destroyed, like the API client
}

void startHostServices() {
  g_manager = new tunnel::Manager();
  tunnel::CleanupOrphans();
}

tunnel::Manager* tunnelManager() { return g_manager; }

core::Status validatePrivilegedBinaries() { return tunnel::ValidatePrivilegedBinaries(); }

}  // namespace veltra::cmd
