// uninstall: remove the installation from this machine.
#pragma once

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

int cmdUninstall(Services& services, const Args& args);

}  // namespace veltra::cmd
