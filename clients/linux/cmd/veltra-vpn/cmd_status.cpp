#include "commands.h"
#include "fatal.h"

namespace veltra::cmd {

int cmdStatus(const Args&) { fatal("status is not available in this build"); }

}  // namespace veltra::cmd
