#include "veltra-vpn/session/host_steps.h"

#include <vector>

#include "veltra-vpn/session/published.h"

namespace veltra::cmd {

namespace {

struct HostStep {
  std::string_view key;
  bool needed = true;  // the list cannot go on without it
  std::function<core::Status()> run;
  std::function<void()> undo;  // none: nothing to take back
};

// The tunnel's own addresses for the kill switch: the running tunnel's,
// then the new one's, each once.
core::Result<std::vector<std::string>> killSwitchAddrs(const SessionHost& h, const HostPlan& p) {
  std::vector<std::string> running;
  if (p.running_address) {
    if (!p.running_address->empty()) running.push_back(*p.running_address);
  } else {
    auto up = h.tunnelAddrs();
    if (!up) return core::Fail(up.error());
    running = std::move(*up);
  }
  const std::string address = p.grant->tunnelAddress();
  std::vector<std::string> out;
  for (auto& a : running) {
    if (a != address) out.push_back(std::move(a));
  }
  out.push_back(address);
  return out;
}

}  // namespace

std::optional<StepFailure> runHostSteps(const SessionHost& h, const HostPlan& p, StepReport& report) {
  const Grant& g = *p.grant;
  bool arming = false;  // a table may be half in place from here
  bool split = false;

  std::vector<HostStep> steps;
  if (p.kill_switch) {
    steps.push_back({"killswitch", true,
                     [&]() -> core::Status {
                       auto addrs = killSwitchAddrs(h, p);
                       if (!addrs) return core::Fail(addrs.error());
                       arming = true;
                       return h.armKillSwitch(g, p.stealth, *addrs);
                     },
                     [&] {
                       if (arming) (void)h.disarmKillSwitch();
                     }});
  }
  if (p.stealth) {
    steps.push_back({"stealth", true,
                     [&] {
                       if (p.replacing) h.stopStealth();
                       return h.startStealth(g, *p.wg_config);
                     },
                     [&] { h.stopStealth(); }});
  }
  steps.push_back({"tunnel", true, [&] {
                     if (p.replacing) h.stopTunnel();
                     auto started = h.startTunnel(*p.wg_config, g.connectionID(), !p.kill_switch);
                     if (started || p.replacing) {
                       report.Took();
                       const std::string& prev = p.previous_connection;
                       if (!prev.empty() && prev != g.connectionID()) report.Released(prev, h.release(prev));
                     }
                     return started;
                   }});
  steps.push_back({"split", false, [&] {
                     auto st = h.enableSplit();
                     split = st.has_value();
                     return st;
                   }});
  if (p.dns_blocking) steps.push_back({"dns", false, [&] { return h.blockDNS(g); }});
  steps.push_back({"publish", true, [&]() -> core::Status {
                     if (p.before_publish) p.before_publish();
                     const PublishedRoute published = publishedRoute(g, p.route);
                     h.updateStatus([&](tunnel::PublicStatus& st) {
                       published.applyTo(st);
                       st.split_tunnel = split;
                     });
                     return {};
                   }});
  if (p.padding) {
    steps.push_back({"pad", false, [&] {
                       if (p.replacing) h.stopPadding();
                       return h.startPadding(g);
                     }});
  }

  for (size_t i = 0; i < steps.size(); ++i) {
    const HostStep& step = steps[i];
    report.Started(step.key);
    auto st = step.run();
    if (st) {
      report.Done(step.key);
      continue;
    }
    if (!step.needed) {
      report.Warned(step.key, st.error());
      continue;
    }
    // Connect ends its run and leaves nothing behind; a reconnect keeps the
    // table in force, which protects the tunnel that still runs.
    if (!p.replacing) {
      // The failed step's own undo too: a kill switch whose load failed
      // may have left its marker.
      for (size_t j = i + 1; j-- > 0;) {
        if (steps[j].undo) steps[j].undo();
      }
    }
    return StepFailure{step.key, st.error()};
  }
  return std::nullopt;
}

}  // namespace veltra::cmd
