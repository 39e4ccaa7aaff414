#include "tunnel/orphans.h"

#include "tunnel/connect_lock.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch.h"
#include "tunnel/manager.h"
#include "tunnel/split.h"
#include "tunnel/stealth.h"
#include "tunnel/wgquick_leftovers.h"

namespace veltra::tunnel {

void CleanupOrphans() {
  if (connectLockHeld()) return;
  CleanupOrphanedKillSwitch();
  // An interface that exists owns the DNS, split and wg-quick tables.
  if (tunnelInterfaceExists()) return;
  (void)DisableDNSBlocking();
  (void)DisableSplitTunnel();
  CleanupWgQuickLeftovers();
  // Stops only a transport this process started (none at program start); a
  // wstunnel left by a crashed process is not looked for.
  StopWstunnel();
}

}  // namespace veltra::tunnel
