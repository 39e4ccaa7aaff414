// disconnect: ask the owning connect to stop; tear down directly when there
// is none, it cannot be signalled, it does not exit in time, or it vanished
// leaving the tunnel or our tables behind.

#include "veltra-vpn/cmd_disconnect.h"

#include <filesystem>

#include "core/console.h"
#include "tunnel/binaries.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/manager/manager.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "tunnel/split/split.h"
#include "tunnel/wgquick_leftovers.h"
#include "ui/color.h"
#include "ui/notify/notify.h"
#include "veltra-vpn/common/checks.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/common/owner_stop.h"

namespace veltra::cmd {

namespace {

// Whether anything of a tunnel is still on the host: the interface, the
// kill-switch marker, one of our nftables tables, or wg-quick's (which
// stay, with its rules and resolvconf entry, when the interface went
// without a down).
bool tunnelLeftovers() {
  if (tunnel::InterfaceUp()) return true;
  std::error_code ec;
  if (std::filesystem::exists(tunnel::runtimePath(tunnel::kKillSwitchMarker), ec)) return true;
  auto listed = tunnel::runProgram("nft", {"list", "tables"});
  if (!listed || listed->exit_code != 0) return false;
  for (std::string_view table : {tunnel::kKillSwitchTable, tunnel::kDNSBlockTable}) {
    if (listed->out.find("table inet " + std::string(table) + "\n") != std::string::npos) return true;
  }
  return !tunnel::wgQuickTables(listed->out).empty();
}

}  // namespace

int cmdDisconnect(Services& services, const Args& args) {
  requireRoot(args);
  // Read before anything stops: stopping removes the state file.
  const std::string conn_id = services.manager.ConnectionID();
  core::Outf("{} ", ui::Colored(ui::Warning, "Disconnecting..."));

  // An owner that died at once (killed, crashed) ran no teardown of its
  // own; trusting its exit alone would report OK over a live tunnel.
  const OwnerStop owner = stopOwner();
  if (owner == OwnerStop::kStillRunning) {
    core::Err("\nWarning: connect process did not exit — tearing down directly\n");
  }
  if (owner == OwnerStop::kGone && !tunnelLeftovers()) {
    core::Out(ui::Colored(ui::Success, "OK") + "\n");
    return 0;
  }

  const bool had_interface = tunnel::InterfaceUp();
  auto stopped = services.manager.Stop();
  // An interface that outlived every attempt is a tunnel still up: its
  // record stays (Stop kept it) and the command fails, so a second run
  // tries again instead of reporting OK.
  const bool still_up = !stopped && stopped.error().Is(tunnel::kErrStillUp);
  if (!stopped && had_interface && !still_up) core::Errf("\nWarning: tunnel stop: {}\n", stopped.error());
  // wg-quick down cleans nothing once the interface is gone (its daemon
  // died): its rules and resolvconf entry would outlive the tunnel.
  tunnel::CleanupWgQuickLeftovers();
  auto kill_switch = tunnel::DisableKillSwitch();
  if (auto st = tunnel::DisableSplitTunnel(); !st) core::Errf("\nWarning: split tunnel cleanup: {}\n", st.error());
  (void)tunnel::DisableDNSBlocking();
  if (!conn_id.empty() && !still_up) (void)services.client.Disconnect(conn_id);

  if (!kill_switch) {
    core::Out(ui::Colored(ui::Danger, "FAILED") + "\n");
    notify::Send("critical", "Traffic blocked",
                 "The kill switch could not be removed and is still blocking all traffic.");
    fatal(
        "the kill switch could not be removed and is still blocking all traffic: {}\nClear it with: sudo nft delete "
        "table inet veltra_vpn_killswitch",
        kill_switch.error());
  }
  if (still_up) {
    core::Out(ui::Colored(ui::Danger, "FAILED") + "\n");
    fatal("the tunnel is still up: {}\nRemove it with: sudo ip link delete {}", stopped.error(),
          tunnel::kInterfaceName);
  }
  tunnel::ClearPublicStatus();
  if (had_interface) notify::Send("normal", "Disconnected", "Traffic is no longer going through the VPN.");
  core::Out(ui::Colored(ui::Success, "OK") + "\n");
  return 0;
}

}  // namespace veltra::cmd
