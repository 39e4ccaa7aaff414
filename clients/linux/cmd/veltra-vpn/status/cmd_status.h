// status: the state of the tunnel.
#pragma once

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

int cmdStatus(Services& services, const Args& args);

}  // namespace veltra::cmd
