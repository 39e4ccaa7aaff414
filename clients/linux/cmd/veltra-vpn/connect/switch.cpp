/*
 * Passes a server id to the process that owns the tunnel through a stored request and a SIGUSR1,
 * then polls the public status for the result. The request is written before the signal, so that
 * it is there when the owner wakes.
 */
#include "veltra-vpn/connect/switch.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "config/validate.h"
#include "core/console.h"
#include "tunnel/connect_lock.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "ui/color.h"
#include "veltra-vpn/common/fatal.h"

namespace veltra::cmd {

namespace {
std::chrono::milliseconds g_poll{500};
// The count is fixed, so a shorter interval shortens the whole wait: 10 ms gives 3.6 s.
constexpr int kPolls = 360;  // about 180 s
}  // namespace

void SetSwitchPollIntervalForTesting(std::chrono::milliseconds interval) {
  g_poll = interval.count() > 0 ? interval : std::chrono::milliseconds(500);
}

bool switchRunningTunnel(const ConnectArgs& args) {
  // The owner switches to a single-hop server only; letting an exit server
  // count as that server would silently drop the multi-hop route asked for.
  if (args.exit_flag) {
    fatal(
        "a running tunnel cannot be switched to a multi-hop route — run 'veltra-vpn disconnect' first, then "
        "connect with --exit-server {}",
        args.exit_server);
  }
  const auto& target = args.switch_target;
  if (!target || !config::IsServerID(*target)) return false;
  const pid_t owner = tunnel::OwnerPID();
  if (owner <= 0) return false;
  if (auto st = tunnel::WriteSwitchRequest(*target); !st) fatal("request the switch: {}", st.error());
  // The owner may have exited since its PID was read; the request is then withdrawn so that it
  // does not linger.
  if (kill(owner, SIGUSR1) != 0) {
    tunnel::ClearSwitchRequest();
    return false;
  }
  core::Outf("{} ", ui::Colored(ui::Warning, "Switching to " + *target + "..."));
  for (int i = 0; i < kPolls; ++i) {
    std::this_thread::sleep_for(g_poll);
    auto st = tunnel::ReadPublicStatus();
    // The old server's status, or one without an interface, does not count as arrival.
    if (st && !st->interface.empty() && st->server_id == *target) {
      core::Out(ui::Colored(ui::Success, "OK") + "\n");
      return true;
    }
  }
  // Running out of polls withdraws nothing: the owner may still complete the switch.
  core::Out(ui::Colored(ui::Warning, "still working") + "\n");
  core::Err("The switch was requested but has not landed yet; check: veltra-vpn status\n");
  return true;
}

}  // namespace veltra::cmd
