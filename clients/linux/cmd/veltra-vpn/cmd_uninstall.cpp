#include "commands.h"
#include "fatal.h"

namespace veltra::cmd {

int cmdUninstall(const Args&) { fatal("uninstall is not available in this build"); }

}  // namespace veltra::cmd
