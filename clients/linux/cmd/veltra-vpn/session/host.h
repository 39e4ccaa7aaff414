// What a running session does outside its own record: the account API, the
// tunnel and what surrounds it (the stealth transport, kill switch, DNS
// table, split tunnelling, padding, the public status file), the desktop
// and the pauses between tries. The real host acts on the process's
// services; the supervision's tests put fakes in.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "pqpsk/pqpsk.h"
#include "tunnel/public_status.h"
#include "veltra-vpn/session/grant.h"
#include "veltra-vpn/session/steps.h"

namespace veltra::cmd {

struct Services;

struct SessionHost {
  // The account API. A release gives the API's answer, which only connect
  // reports (for a dead owner's connection).
  std::function<core::Result<Grant>(const Route&, std::string_view public_key, const pqpsk::Key&)> requestConnection;
  std::function<core::Status(const pqpsk::Key&, Grant&)> openSealedKey;
  std::function<core::Status(const std::string& connection_id)> release;
  std::function<core::Status(const std::string& connection_id)> heartbeat;
  // Closes the client's kept connections, which went by a path that has
  // changed since. (The tunnel and kill-switch changes below close them
  // themselves.)
  std::function<void()> closeIdleConnections;

  // The tunnel. A stop's failure matters to no recovery. A start removes a
  // stale interface first (a dead owner's); with `drop_stale_table` (this
  // session arms no kill switch) that owner's table goes with it.
  std::function<core::Status(const std::string& wg_config, const std::string& connection_id, bool drop_stale_table)>
      startTunnel;
  std::function<void()> stopTunnel;
  std::function<core::Result<std::optional<std::chrono::nanoseconds>>()> handshakeAge;
  // The addresses on the tunnel interface as the kernel reports them (none
  // without an interface).
  std::function<core::Result<std::vector<std::string>>()> tunnelAddrs;

  // Around the tunnel; a reconnect re-applies each of these.
  std::function<core::Status(const Grant&, std::string& wg_config)> startStealth;
  std::function<void()> stopStealth;
  // `tunnel_addrs`: the addresses that leave by the tunnel only.
  std::function<core::Status(const Grant&, bool stealth, const std::vector<std::string>& tunnel_addrs)> armKillSwitch;
  std::function<core::Status()> disarmKillSwitch;
  std::function<core::Status(const Grant&)> blockDNS;
  std::function<core::Status()> enableSplit;  // for the settings' apps
  std::function<core::Status(const Grant&)> startPadding;
  std::function<void()> stopPadding;
  std::function<void(const std::function<void(tunnel::PublicStatus&)>&)> updateStatus;

  // The process.
  std::function<void(const std::string& urgency, const std::string& title, const std::string& body)> notify;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The host of a connect process: its API client, tunnel manager and
// settings.
SessionHost realSessionHost(Services& services);

// How often the supervision's tasks look, and their limits.
struct SupervisionTimings {
  std::chrono::milliseconds heartbeatTick{10'000};
  std::chrono::milliseconds heartbeatEvery{120'000};  // wall-clock time between API heartbeats
  std::chrono::milliseconds watchdogTick{30'000};
  std::chrono::milliseconds stale{180'000};  // a handshake older than this is a dead tunnel
  std::chrono::milliseconds grace{30'000};   // at least this between two watchdog actions
  std::chrono::milliseconds switchRetry{500};
};

// The fixed timings; a test build takes others from VELTRA_TEST_SUPERVISION
// ("heartbeat_tick=200ms,stale=20s,..."), so that the end-to-end tests need
// not wait minutes.
const SupervisionTimings& supervisionTimings();
// The timings of such a text, over the fixed ones (unknown or malformed
// entries are ignored).
SupervisionTimings parseSupervisionTimings(std::string_view text);

}  // namespace veltra::cmd
