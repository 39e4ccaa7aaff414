#include "veltra-vpn/session/session.h"

#include <optional>

#include "config/config.h"
#include "core/console.h"
#include "tunnel/killswitch/killswitch.h"
#include "veltra-vpn/common/services.h"
#include "veltra-vpn/session/host.h"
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
    if (!g.connectionID().empty() && g.connectionID() != s.currentConnID()) s.host->release(g.connectionID());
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
  return host->startTunnel(wgConfig, connID);
}

// A reconnect: a new connection at the API for the session's keys and
// target, sealed to a fresh ML-KEM key like connect's own, then the host
// re-applied around it under the session's lock: stealth transport, kill
// switch, DNS table, the tunnel, the status file, split tunnelling and
// padding. The old connection is released once the new one holds the
// session.
core::Status VpnSession::reconnect() {
  if (!beginRecovery()) return core::Fail(kErrRecoveryInProgress);
  RecoveryClaim claim(*this);

  Route route;
  {
    std::lock_guard lock(mu);
    route.multi_hop = multiHop;
    route.server_id = serverID;
    route.exit_server = exitServer;
    route.exit_country = exitCountry;
  }
  auto replacement = requestReplacement(*this, route);
  if (!replacement) return core::Fail(replacement.error());
  Grant& grant = *replacement->grant;
  std::string& wg_config = replacement->wg_config;
  const config::Config& cfg = settings();

  std::lock_guard lock(mu);
  const auto release_new = [&] {
    if (!grant.connectionID().empty() && grant.connectionID() != connID) host->release(grant.connectionID());
  };
  const auto refuse = [&](core::Error e) -> core::Status {
    release_new();
    return core::Fail(std::move(e));
  };
  if (closed) {
    release_new();
    return {};
  }

  // With stealth the tunnel never goes direct: no endpoint, no reconnect.
  const bool stealth = cfg.Obfuscation;
  if (stealth && grant.obfuscationEndpoint().empty()) return refuse(kErrStealthRequired);
  const std::string address = grant.tunnelAddress();
  if (killSwitch) {
    // The running tunnel goes down under the new rules: they keep its
    // address from leaving by the uplink too. They are loaded before the
    // stealth transport restarts, which the old rules would not let
    // through to the new endpoint; when they do not load, nothing has
    // changed: the old tunnel runs on under its own table.
    std::vector<std::string> addrs;
    if (!tunnelIP.empty() && tunnelIP != address) addrs.push_back(tunnelIP);
    addrs.push_back(address);
    if (auto st = host->armKillSwitch(grant, stealth, addrs); !st) {
      return refuse(core::Error::Wrap("kill switch refresh", st.error()));
    }
  }
  if (stealth) {
    host->stopStealth();
    if (!host->startStealth(grant, wg_config)) return refuse(kErrStealthRequired);
  }
  if (cfg.DNSBlocking) host->blockDNS(grant);

  host->stopTunnel();
  auto started = host->startTunnel(wg_config, grant.connectionID());
  const std::string old = connID;
  connID = grant.connectionID();
  wgConfig = wg_config;
  tunnelIP = address;
  if (!old.empty() && old != connID) host->release(old);
  if (!started) return started;

  const PublishedRoute published = publishedRoute(grant, route);
  host->updateStatus([&](tunnel::PublicStatus& st) { published.applyTo(st); });
  auto split = host->enableSplit();
  if (!split) core::Warnf("split tunnel re-enable: {}", split.error());
  host->updateStatus([&](tunnel::PublicStatus& st) { st.split_tunnel = split.has_value(); });
  if (cfg.Padding) {
    host->stopPadding();
    if (auto st = host->startPadding(grant); !st) core::Warnf("padding restart: {}", st.error());
  }
  return {};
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

}  // namespace veltra::cmd
