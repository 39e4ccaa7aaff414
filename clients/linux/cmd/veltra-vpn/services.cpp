#include "services.h"

#include "startup.h"

namespace veltra::cmd {

// This build links no settings store, API client or tunnel manager yet:
// the accessors answer null, and the commands that need them refuse with
// their own error. Each package, once linked, is built here in the start-up
// order and handed out through the accessors below.
void startServices() {}

config::Config* settings() { return nullptr; }
api::Client* apiClient() { return nullptr; }
tunnel::Manager* tunnelManager() { return nullptr; }

bool hasTokens() { return false; }

// Fails closed: without the tunnel package nothing can vouch for the host
// tools, so no privileged command may go on.
core::Status validatePrivilegedBinaries() {
  return core::Fail("the host tool check is not available in this build");
}

}  // namespace veltra::cmd
