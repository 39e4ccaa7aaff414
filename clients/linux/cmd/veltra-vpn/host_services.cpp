#include "services.h"
#include "startup.h"

namespace veltra::cmd {

// The desktop-notification switch, the tunnel manager and the clean-up of a
// crashed run's leftovers belong here, in that order, once the notification
// and tunnel-manager packages are linked; until then there is no manager
// and no tool check, so every privileged command refuses.
void startHostServices() {}

tunnel::Manager* tunnelManager() { return nullptr; }

// Fails closed: without the tunnel manager nothing can vouch for the host
// tools, so no privileged command may go on.
core::Status validatePrivilegedBinaries() {
  return core::Fail("the host tool check is not available in this build");
}

}  // namespace veltra::cmd
