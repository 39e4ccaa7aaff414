#include "tunnel/orphans.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "tunnel/binaries.h"
#include "tunnel/connect_lock.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "tunnel/split/split.h"
#include "tunnel/stealth/stealth.h"
#include "tunnel/wgquick_leftovers.h"

namespace veltra::tunnel {

namespace {

// Whether nft's table list ("nft list tables") names this table.
bool tableListed(std::string_view listing, std::string_view family, std::string_view name) {
  const auto tables = nftTables(listing);
  return std::find(tables.begin(), tables.end(), std::pair<std::string, std::string>(family, name)) != tables.end();
}

}  // namespace

void CleanupOrphans() {
  if (connectLockHeld()) return;
  CleanupOrphanedKillSwitch();
  // An interface that exists owns the DNS, split and wg-quick tables.
  if (tunnelInterfaceExists()) return;
  // One table list answers for the DNS, split and wg-quick tables, so that
  // a clean start (nothing left over, most runs) asks nft once; without it
  // each step asks for itself.
  // Where nft cannot list its tables it could not remove one either: only
  // the split bypass's rule and route are looked for then.
  const auto listed = captureOutput("nft", {"list", "tables"});
  if (listed && tableListed(*listed, "inet", kDNSBlockTable)) (void)DisableDNSBlocking();
  (void)DisableSplitTunnel(listed ? std::optional(tableListed(*listed, "inet", kSplitTable)) : std::nullopt);
  if (listed) CleanupWgQuickLeftovers(*listed);
  // Stops only a transport this process started (none at program start); a
  // wstunnel left by a crashed process is not looked for.
  StopWstunnel();
}

}  // namespace veltra::tunnel
