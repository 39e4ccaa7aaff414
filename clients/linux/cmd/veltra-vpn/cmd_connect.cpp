/*
 * Runs the root check, then ends each run through fatal.
 */
#include "commands.h"
#include "fatal.h"

namespace veltra::cmd {

int cmdConnect(const Args&) {
  requireRoot();
  fatal("connect is not available in this build");
}

}  // namespace veltra::cmd
