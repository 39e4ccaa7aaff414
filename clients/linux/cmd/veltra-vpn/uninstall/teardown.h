// Everything of a tunnel removed before the program is: the owner stopped,
// the stealth transport, padding, the interface, the kill switch, split
// tunnelling, the DNS table, the connection at the API, the state and the
// public status. Works whether or not a tunnel is up.
#pragma once

#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

// A kill switch that cannot be removed ends the command through fatal:
// nothing has been uninstalled then, and the kill switch still holds.
void teardownBeforeUninstall(Services& services);

}  // namespace veltra::cmd
