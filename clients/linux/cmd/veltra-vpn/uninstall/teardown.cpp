#include "veltra-vpn/uninstall/teardown.h"

#include "core/console.h"
#include "privilege/helper.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/padding.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "tunnel/split/split.h"
#include "tunnel/stealth/stealth.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/common/owner_stop.h"

namespace veltra::cmd {

void teardownBeforeUninstall(Services& services) {
  // Read before anything stops: stopping removes the state file.
  const std::string conn_id = services.manager.ConnectionID();

  // An owner that will not go is killed: left running, a recovery of its
  // own could bring the kill switch and the tunnel back after the program
  // that removes them is gone.
  if (stopOwner(/*kill_after_wait=*/true) == OwnerStop::kKilled) {
    core::Err("Warning: connect process did not exit — stopped it by force\n");
  }

  tunnel::StopWstunnel();
  tunnel::StopPadding();
  const bool had_interface = tunnel::InterfaceUp();
  if (auto st = services.manager.Stop(); !st && had_interface) core::Errf("Warning: tunnel stop: {}\n", st.error());
  if (auto st = tunnel::DisableKillSwitch(); !st) {
    fatal(
        "the kill switch could not be removed and is still blocking all traffic: {}\nNothing was uninstalled. Clear it "
        "with: {}nft delete table inet veltra_vpn_killswitch",
        st.error(), privilege::Prefix());
  }
  if (auto st = tunnel::DisableSplitTunnel(); !st) core::Errf("Warning: split tunnel cleanup: {}\n", st.error());
  (void)tunnel::DisableDNSBlocking();
  if (!conn_id.empty()) (void)services.client.Disconnect(conn_id);
  tunnel::ClearPersistedState();
  tunnel::ClearPublicStatus();
}

}  // namespace veltra::cmd
