#include "cmd_status.h"

#include "fatal.h"

namespace veltra::cmd {

int cmdStatus(Services&, const Args&) { fatal("status is not available in this build"); }

}  // namespace veltra::cmd
