// status: the VPN connection once, or live with --watch. Root sees the
// tunnel itself (runtime state, wg, the account API's latency); any other
// user sees the public status file. Nothing on the host changes.
#include "veltra-vpn/status/cmd_status.h"

#include <thread>

#include "core/console.h"
#include "privilege/helper.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "ui/caps.h"
#include "ui/live/stdio.h"
#include "veltra-vpn/status/report.h"
#include "veltra-vpn/status/watch.h"

namespace veltra::cmd {

int cmdStatus(Services& services, const Args& args) {
  std::optional<config::Config> cfg;
  if (auto loaded = config::Load()) cfg = std::move(*loaded);

  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--watch" && args[i] != "-w") continue;
    if (ui::Current().interactive) watchStatus(services, std::move(cfg));
    live::Stderr()->Write("status --watch needs a terminal; printing once\n");
    break;
  }

  core::Out(reportHeader());
  if (services.manager.IsRunning()) {
    const TunnelReadings read{
        .status = [&] { return services.manager.ParsedStatus(); },
        .latency = [&] { return measureAPILatency(services.client); },
        .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        .now = [] { return std::chrono::steady_clock::now(); },
    };
    core::Out(tunnelReport(read, cfg, std::chrono::system_clock::now()));
  } else if (tunnel::InterfaceUp()) {
    core::Out(publicFileReport(tunnel::ReadPublicStatus(), cfg, privilege::Prefix(), std::chrono::system_clock::now()));
  } else {
    core::Out(disconnectedReport(cfg));
  }
  return 0;
}

}  // namespace veltra::cmd
