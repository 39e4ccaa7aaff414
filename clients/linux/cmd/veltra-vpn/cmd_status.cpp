// status: the VPN connection once, or live with --watch. Root sees the
// tunnel itself (runtime state, wg, the account API's latency); any other
// user sees the public status file. Nothing on the host changes.
#include "cmd_status.h"

#include <thread>

#include "core/console.h"
#include "privilege/helper.h"
#include "status_report.h"
#include "status_watch.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_state.h"
#include "ui/caps.h"
#include "ui/live/stdio.h"

namespace veltra::cmd {

namespace {

constexpr std::chrono::milliseconds kTrafficSample{700};

std::string tunnelReport(Services& sv, const std::optional<config::Config>& cfg) {
  using Steady = std::chrono::steady_clock;
  const auto first = sv.manager.ParsedStatus();
  // The rate is measured from the first reading: growth and time both
  // start there, so a slow API answer in between cannot inflate it.
  const auto first_at = Steady::now();
  if (!first) return runningReport(first, "", {}, cfg, std::chrono::system_clock::now());

  const std::string latency = measureAPILatency(sv.client);
  TrafficTexts traffic;
  if (first->RxBytes > 0 || first->TxBytes > 0) {
    std::this_thread::sleep_for(kTrafficSample);
    const auto second = sv.manager.ParsedStatus();
    traffic = trafficTexts(*first, second, Steady::now() - first_at);
  }
  return runningReport(first, latency, traffic, cfg, std::chrono::system_clock::now());
}

}  // namespace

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
    core::Out(tunnelReport(services, cfg));
  } else if (tunnel::InterfaceUp()) {
    core::Out(publicFileReport(tunnel::ReadPublicStatus(), cfg, privilege::Prefix(), std::chrono::system_clock::now()));
  } else {
    core::Out(disconnectedReport(cfg));
  }
  return 0;
}

}  // namespace veltra::cmd
