// The supervised connection of one connect process: the record its tasks
// share, and the two strengths of recovery. A re-handshake restarts the
// tunnel with the same configuration and connection; a reconnect asks the
// API for a new connection with the same WireGuard keys and a fresh ML-KEM
// key, and re-applies everything around the tunnel.
//
// Recoveries exclude each other through `recovering`, not through `mu`: a
// reconnect's API request runs without the lock, and from its answer on it
// holds `mu` over every change of the host. Teardown marks the session
// closed, then takes `mu` for good.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "veltra-vpn/session/grant.h"
#include "veltra-vpn/session/steps.h"

namespace veltra::config {
struct Config;
}

namespace veltra::cmd {

struct Services;
struct SessionHost;

// What reconnect returns when it cannot claim the session (closed, or
// another recovery holds it); callers test for it with Is.
inline const core::Sentinel kErrRecoveryInProgress{"a tunnel recovery is already in progress"};
// Stealth is on, but the new connection has no transport.
inline const core::Sentinel kErrStealthRequired{
    "stealth required but wstunnel unavailable — refusing a direct reconnect"};
// The answer to a reconnect carried no sealed pre-shared key.
inline const core::Sentinel kErrNoSealedKey{
    "post-quantum protection unavailable — the server returned no PSK; refusing a classical-only connection"};
// A switch that never got the session.
inline const core::Sentinel kErrSwitchNotApplied{
    "the tunnel was still recovering after 30s; the switch was not applied"};

struct VpnSession {
  // Set when the road opens the session and only read afterwards.
  Services* services = nullptr;  // the settings, the API client, the tunnel manager
  const SessionHost* host = nullptr;
  std::string privKey;
  std::string pubKey;
  bool killSwitch = false;  // armed at connect: every reconnect refreshes it

  // Guards the fields below and every change of the tunnel a recovery
  // makes.
  std::mutex mu;
  // Where the session goes (a switch makes it single-hop to the server it
  // names; a multi-hop session keeps the exit it was started with).
  Route route;
  // The connection the tunnel runs, as the API granted it (its pre-shared
  // key opened, as the running configuration already holds it); none
  // before the first.
  std::optional<Grant> grant;
  std::string connID;
  std::string wgConfig;  // as the tunnel runs it (stealth endpoint included)
  bool recovering = false;
  bool closed = false;

  const config::Config& settings() const;

  std::string currentConnID();
  // Claims the session for one recovery; false once closed or while
  // another recovery holds it.
  bool beginRecovery();
  void endRecovery();
  void shutdown();

  // The tunnel down and up with the same configuration and connection.
  // Success without doing anything while another recovery runs.
  core::Status rehandshake();
  // A new connection for the same keys and target, and everything around
  // the tunnel re-applied. kErrRecoveryInProgress when the session cannot
  // be claimed; any failure before the host is touched leaves the old
  // tunnel as it was.
  core::Status reconnect();
  // reconnect, with kErrRecoveryInProgress counted as success.
  core::Status reconnectQuiet();
  // Makes `server_id` the single-hop target (for every later recovery too)
  // and reconnects, waiting out a running recovery for up to 60 tries.
  core::Status switchTo(const std::string& server_id);
  // Stops the tunnel, unless closed: the watchdog's next ticks then find no
  // interface and reconnect again.
  void stopTunnelForRetry();
};

// Holds a claim of beginRecovery and ends it on every way out.
class RecoveryClaim {
 public:
  explicit RecoveryClaim(VpnSession& s) : session_(s) {}
  ~RecoveryClaim() { session_.endRecovery(); }
  RecoveryClaim(const RecoveryClaim&) = delete;
  RecoveryClaim& operator=(const RecoveryClaim&) = delete;

 private:
  VpnSession& session_;
};

}  // namespace veltra::cmd
