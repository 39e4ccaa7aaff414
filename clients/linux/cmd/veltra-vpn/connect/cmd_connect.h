// connect (alias up): the checks, the arguments and the route, then the
// road that brings the tunnel up and owns it until the end.
#pragma once

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

int cmdConnect(Services& services, const Args& args);

}  // namespace veltra::cmd
