#include "tunnel/orphans.h"

#include <sstream>

#include "core/process.h"
#include "tunnel/binaries.h"
#include "tunnel/connect_lock.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch.h"
#include "tunnel/manager.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/split.h"
#include "tunnel/stealth.h"

namespace veltra::tunnel {

std::vector<std::pair<std::string, std::string>> wgQuickTables(std::string_view list_output) {
  const std::string wanted = "wg-quick-" + std::string(kInterfaceName);
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines{std::string(list_output)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() == 3 && w[0] == "table" && w[2] == wanted) out.emplace_back(w[1], w[2]);
  }
  return out;
}

void cleanupOrphanedWgQuickTables() {
  core::RunOptions opts;
  opts.stderr_mode = core::Output::kDiscard;
  auto r = runProgram("nft", {"list", "tables"}, opts);
  if (!r || !r->Ok()) return;
  for (const auto& [fam, name] : wgQuickTables(r->out)) (void)runQuiet("nft", {"delete", "table", fam, name});
}

void CleanupOrphans() {
  if (connectLockHeld()) return;
  CleanupOrphanedKillSwitch();
  // An interface that exists owns the DNS, split and wg-quick tables.
  if (tunnelInterfaceExists()) return;
  (void)DisableDNSBlocking();
  (void)DisableSplitTunnel();
  cleanupOrphanedWgQuickTables();
  // Stops only a transport this process started (none at program start); a
  // wstunnel left by a crashed process is not looked for.
  StopWstunnel();
}

}  // namespace veltra::tunnel
