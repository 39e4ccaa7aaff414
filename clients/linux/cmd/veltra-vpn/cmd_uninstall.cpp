/*
 * Ends each run at once through fatal, whatever the arguments.
 */
#include "cmd_uninstall.h"

#include "fatal.h"

namespace veltra::cmd {

int cmdUninstall(Services&, const Args&) { fatal("uninstall is not available in this build"); }

}  // namespace veltra::cmd
