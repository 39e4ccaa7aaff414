#include "services.h"
#include "startup.h"
#include "tunnel/binaries.h"
#include "tunnel/manager.h"
#include "tunnel/orphans.h"

namespace veltra::cmd {

namespace {
// Never destroyed: the process ends through _exit, with worker threads
// possibly still holding it.
tunnel::Manager* g_manager = nullptr;
}  // namespace

// The tunnel manager, then the clean-up of a crashed run's leftovers, which
// runs on every start whatever the command (it does nothing without root).
void startHostServices() {
  g_manager = new tunnel::Manager;
  tunnel::CleanupOrphans();
}

tunnel::Manager* tunnelManager() { return g_manager; }

core::Status validatePrivilegedBinaries() { return tunnel::ValidatePrivilegedBinaries(); }

}  // namespace veltra::cmd
