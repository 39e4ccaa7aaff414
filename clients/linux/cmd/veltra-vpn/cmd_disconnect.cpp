#include "commands.h"
#include "fatal.h"

namespace veltra::cmd {

int cmdDisconnect(const Args&) {
  requireRoot();
  fatal("disconnect is not available in this build");
}

}  // namespace veltra::cmd
