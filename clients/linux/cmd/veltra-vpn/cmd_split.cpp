#include "cmd_split.h"

#include "checks.h"
#include "command_table.h"
#include "fatal.h"
#include "privilege/helper.h"
#include "usage.h"

namespace veltra::cmd {

int cmdSplit(Services&, const Args& args) {
  if (args.size() < 2 || args[1] != "run") {
    printMoved("split", movedPane("split"),
               {"`" + privilege::Prefix() + "veltra-vpn split run <cmd>` still launches one outside the tunnel."});
  }
  requireRoot(args);
  fatal("split run is not available in this build");
}

}  // namespace veltra::cmd
