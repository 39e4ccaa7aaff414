#include "veltra-vpn/session/session.h"

#include "core/console.h"
#include "ui/notify/notify.h"
#include "veltra-vpn/services.h"
#include "veltra-vpn/session/host.h"

namespace veltra::cmd {

namespace {

constexpr int kSwitchTries = 60;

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
  return host->startTunnel(wgConfig, connID);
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
    if (multiHop) core::Err("Multi-hop off for this switch: a named server is the single-hop entry.\n");
    serverID = server_id;
    multiHop = false;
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

void notifyDesktop(const std::string& urgency, const std::string& title, const std::string& body) {
  notify::Send(urgency, title, body);
}

}  // namespace veltra::cmd
