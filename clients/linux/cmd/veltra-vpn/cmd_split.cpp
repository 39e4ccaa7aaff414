#include "veltra-vpn/cmd_split.h"

#include "privilege/helper.h"
#include "tunnel/split/split.h"
#include "veltra-vpn/common/checks.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/usage.h"

namespace veltra::cmd {

int cmdSplit(Services&, const Args& args) {
  if (args.size() < 2 || args[1] != "run") {
    printMoved("split", "Settings > Compatibility settings > Split tunnelling",
               {"`" + privilege::Prefix() + "veltra-vpn split run <cmd>` still launches one outside the tunnel."});
  }
  requireRoot(args);
  // "--" right after "run" ends the options, as for any command; every
  // later word, another "--" too, belongs to the program.
  auto first = args.begin() + 2;
  if (first != args.end() && *first == "--") ++first;
  if (first == args.end()) fatal("Usage: veltra-vpn split run <command> [args...]");
  // The words reach the program as they are: no shell sees them.
  const std::vector<std::string> argv(first, args.end());
  if (auto st = tunnel::RunInSplitTunnel(argv); !st) {
    // The cgroup exists only while a connect session has the bypass up.
    if (st.error().Message().find("cgroup missing") != std::string::npos) {
      fatal("split run: VPN not connected — run `veltra-vpn connect` first");
    }
    fatal("split run: {}", st.error());
  }
  return 0;
}

}  // namespace veltra::cmd
