#include "commands.h"
#include "fatal.h"

namespace veltra::cmd {

int cmdSplit(const Args&) {
  requireRoot();
  fatal("split run is not available in this build");
}

}  // namespace veltra::cmd
