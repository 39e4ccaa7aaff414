// disconnect: ask the owning connect to stop; tear down directly when there
// is none, it cannot be signalled, it does not exit in time, or it vanished
// leaving the tunnel or our tables behind.

#include "cmd_disconnect.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "checks.h"
#include "core/console.h"
#include "fatal.h"
#include "session.h"
#include "tunnel/binaries.h"
#include "tunnel/connect_lock.h"
#include "tunnel/dnsblock.h"
#include "tunnel/killswitch.h"
#include "tunnel/manager.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state.h"
#include "tunnel/split.h"
#include "ui/color.h"

namespace veltra::cmd {

namespace {

// Gone, or a zombie that only waits for its parent to collect it.
bool processGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// Whether anything of a tunnel is still on the host: the interface, the
// kill-switch marker, or one of our nftables tables.
bool tunnelLeftovers() {
  if (tunnel::InterfaceUp()) return true;
  std::error_code ec;
  if (std::filesystem::exists(tunnel::runtimePath(tunnel::kKillSwitchMarker), ec)) return true;
  auto listed = tunnel::runProgram("nft", {"list", "tables"});
  if (!listed || listed->exit_code != 0) return false;
  for (std::string_view table : {tunnel::kKillSwitchTable, tunnel::kDNSBlockTable}) {
    if (listed->out.find("table inet " + std::string(table) + "\n") != std::string::npos) return true;
  }
  return false;
}

// Returns when the owner is gone; false when it has to be torn down here.
bool stopOwner() {
  const pid_t owner = tunnel::OwnerPID();
  if (owner <= 0 || owner == getpid()) return false;
  if (kill(owner, SIGTERM) != 0) return false;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (processGone(owner)) return true;
  }
  core::Err("\nWarning: connect process did not exit — tearing down directly\n");
  return false;
}

}  // namespace

int cmdDisconnect(Services& services, const Args& args) {
  requireRoot(args);
  // Read before anything stops: stopping removes the state file.
  const std::string conn_id = services.manager.ConnectionID();
  core::Outf("{} ", ui::Colored(ui::Warning, "Disconnecting..."));

  // An owner that died at once (killed, crashed) ran no teardown of its
  // own; trusting its exit alone would report OK over a live tunnel.
  if (stopOwner() && !tunnelLeftovers()) {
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
  auto kill_switch = tunnel::DisableKillSwitch();
  if (auto st = tunnel::DisableSplitTunnel(); !st) core::Errf("\nWarning: split tunnel cleanup: {}\n", st.error());
  (void)tunnel::DisableDNSBlocking();
  if (!conn_id.empty() && !still_up) (void)services.client.Disconnect(conn_id);

  if (!kill_switch) {
    core::Out(ui::Colored(ui::Danger, "FAILED") + "\n");
    notifyDesktop("critical", "Traffic blocked",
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
  if (had_interface) notifyDesktop("normal", "Disconnected", "Traffic is no longer going through the VPN.");
  core::Out(ui::Colored(ui::Success, "OK") + "\n");
  return 0;
}

}  // namespace veltra::cmd
