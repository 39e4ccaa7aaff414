// uninstall: remove the installation from this machine.
#pragma once

#include "program.h"
#include "services.h"

namespace veltra::cmd {

int cmdUninstall(Services& services, const Args& args);

}  // namespace veltra::cmd
