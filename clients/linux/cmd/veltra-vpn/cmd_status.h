// status: the state of the tunnel.
#pragma once

#include "program.h"
#include "services.h"

namespace veltra::cmd {

int cmdStatus(Services& services, const Args& args);

}  // namespace veltra::cmd
