#include "veltra-vpn/session/session.h"

#include <optional>

#include "config/config.h"
#include "core/console.h"
#include "tunnel/killswitch/killswitch.h"
#include "veltra-vpn/common/services.h"
#include "veltra-vpn/session/host.h"
#include "veltra-vpn/session/host_steps.h"
#include "veltra-vpn/session/published.h"

namespace veltra::cmd {

namespace {

constexpr int kSwitchTries = 60;

// The new connection, opened and checked before anything on the host
// changes; a failure releases it and leaves the running tunnel alone.
struct Replacement {
  std::optional<Grant> grant;
  std::string wg_config;
};

core::Result<Replacement> requestReplacement(VpnSession& s, const Route& route) {
  auto pq = pqpsk::NewKey();
  if (!pq) return core::Fail(pq.error());
  auto granted = s.host->requestConnection(route, s.pubKey, *pq);
  if (!granted) return core::Fail(granted.error());
  Replacement r;
  r.grant.emplace(std::move(*granted));
  Grant& g = *r.grant;
  auto refuse = [&](core::Error e) -> core::Result<Replacement> {
    // An answer that repeats the running connection is not released: that
    // would end the session it was meant to keep.
    if (!g.connectionID().empty() && g.connectionID() != s.currentConnID()) (void)s.host->release(g.connectionID());
    return core::Fail(std::move(e));
  };
  // Every session is post-quantum: a reconnect takes no answer that
  // connect would refuse.
  if (auto st = s.host->openSealedKey(*pq, g); !st) return refuse(st.error());
  if (g.presharedKey().empty()) return refuse(kErrNoSealedKey);
  auto built = g.wgConfig(s.privKey);
  if (!built) return refuse(built.error());
  // An endpoint the configuration takes may still be one the kill switch's
  // rules refuse: that is a re-arm that fails, found before the host is
  // touched.
  if (s.killSwitch) {
    if (auto st = tunnel::CheckKillSwitchEndpoint(g.serverEndpoint()); !st) {
      return refuse(core::Error::Wrap("kill switch refresh", st.error()));
    }
  }
  r.wg_config = std::move(*built);
  return r;
}

}  // namespace

const config::Config& VpnSession::settings() const { return services->settings; }

std::string VpnSession::currentConnID() {
  std::lock_guard lock(mu);
  return connID;
}

bool VpnSession::beginRecovery() {
  std::lock_guard lock(mu);
  if (closed || recovering) return false;
  recovering = true;
  return true;
}

void VpnSession::endRecovery() {
  std::lock_guard lock(mu);
  recovering = false;
}

void VpnSession::shutdown() {
  std::lock_guard lock(mu);
  closed = true;
}

core::Status VpnSession::rehandshake() {
  if (!beginRecovery()) return {};
  RecoveryClaim claim(*this);
  std::lock_guard lock(mu);
  if (closed || wgConfig.empty()) return {};
  host->stopTunnel();
  return host->startTunnel(wgConfig, connID, !killSwitch);
}

namespace {

// A reconnect hears of the host's steps as warnings and takes the new
// connection into the session once its tunnel starts (or fails to).
class ReconnectReport final : public StepReport {
 public:
  ReconnectReport(VpnSession& s, const Grant& grant, const std::string& wg_config)
      : s_(s), grant_(grant), wg_config_(wg_config) {}

  void Warned(std::string_view step, const core::Error& why) override {
    if (step == "split") core::Warnf("split tunnel re-enable: {}", why);
    if (step == "pad") core::Warnf("padding restart: {}", why);
    // The DNS table's failure matters to no reconnect.
  }
  void Took() override {
    s_.grant.emplace(grant_);
    s_.connID = grant_.connectionID();
    s_.wgConfig = wg_config_;
  }

 private:
  VpnSession& s_;
  const Grant& grant_;
  const std::string& wg_config_;
};

}  // namespace

// A reconnect: a new connection at the API for the session's keys and
// route, sealed to a fresh ML-KEM key like connect's own, then the host's
// steps run again around it under the session's lock, as connect runs
// them, the running tunnel replaced. The old connection is released once
// the new one holds the session.
core::Status VpnSession::reconnect() {
  if (!beginRecovery()) return core::Fail(kErrRecoveryInProgress);
  RecoveryClaim claim(*this);

  Route target;
  {
    std::lock_guard lock(mu);
    target = route;
  }
  auto replacement = requestReplacement(*this, target);
  if (!replacement) return core::Fail(replacement.error());
  Grant& fresh = *replacement->grant;
  const config::Config& cfg = settings();

  std::lock_guard lock(mu);
  const auto release_new = [&] {
    if (!fresh.connectionID().empty() && fresh.connectionID() != connID) (void)host->release(fresh.connectionID());
  };
  if (closed) {
    release_new();
    return {};
  }
  // With stealth the tunnel never goes direct: no endpoint, no reconnect.
  if (cfg.Obfuscation && fresh.obfuscationEndpoint().empty()) {
    release_new();
    return core::Fail(kErrStealthRequired);
  }

  HostPlan plan;
  plan.grant = &fresh;
  plan.wg_config = &replacement->wg_config;
  plan.route = target;
  plan.kill_switch = killSwitch;
  plan.stealth = cfg.Obfuscation;
  plan.dns_blocking = cfg.DNSBlocking;
  plan.padding = cfg.Padding;
  plan.replacing = true;
  plan.running_address = grant ? grant->tunnelAddress() : "";
  plan.previous_connection = connID;
  ReconnectReport report(*this, fresh, replacement->wg_config);
  auto failed = runHostSteps(*host, plan, report);
  if (!failed) return {};
  if (failed->step == "tunnel") return core::Fail(failed->error);
  // Nothing of the new connection runs: a re-arm that failed left the old
  // tunnel under its own table, a transport that did not start left it
  // without one.
  release_new();
  if (failed->step == "stealth") return core::Fail(kErrStealthRequired);
  return core::Fail(core::Error::Wrap("kill switch refresh", failed->error));
}

core::Status VpnSession::reconnectQuiet() {
  auto st = reconnect();
  if (!st && st.error().Is(kErrRecoveryInProgress)) return {};
  return st;
}

core::Status VpnSession::switchTo(const std::string& server_id) {
  {
    std::lock_guard lock(mu);
    if (closed) return {};
    if (route.multi_hop) core::Err("Multi-hop off for this switch: a named server is the single-hop entry.\n");
    route.server_id = server_id;
    route.multi_hop = false;
  }
  const auto pause = supervisionTimings().switchRetry;
  for (int i = 0; i < kSwitchTries; ++i) {
    auto st = reconnect();
    if (st || !st.error().Is(kErrRecoveryInProgress)) return st;
    // A closed session refuses every claim: nothing left to wait for.
    {
      std::lock_guard lock(mu);
      if (closed) return {};
    }
    host->sleep(pause);
  }
  return core::Fail(kErrSwitchNotApplied);
}

void VpnSession::stopTunnelForRetry() {
  std::lock_guard lock(mu);
  if (closed) return;
  host->stopTunnel();
}

}  // namespace veltra::cmd
