// disconnect (alias down): stop the owning connect, or tear the tunnel
// down here.
#pragma once

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

int cmdDisconnect(Services& services, const Args& args);

}  // namespace veltra::cmd
