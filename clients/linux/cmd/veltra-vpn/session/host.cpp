/*
 * Joins a session's supervision to the real process: the slots of SessionHost are filled with
 * small lambdas that call the API client, the tunnel layer, the step functions or the desktop
 * notifier. The second half supplies the supervision's timings, which start from the fixed
 * defaults and, in a test build, take overrides from an environment variable. That text is parsed
 * entry by entry, and an entry that cannot be used leaves its timing as it was.
 */
#include "veltra-vpn/session/host.h"

#include <charconv>
#include <cstdlib>
#include <thread>

#include "tunnel/handshake_age.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/padding.h"
#include "tunnel/stealth/stealth.h"
#include "ui/notify/notify.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

// The lambdas hold sv by reference, so the services must outlive the returned host and every copy
// of it.
SessionHost realSessionHost(Services& sv) {
  SessionHost h;
  h.requestConnection = [&sv](const Route& route, std::string_view public_key, const pqpsk::Key& pq) {
    return requestConnection(sv.client, sv.settings, route, public_key, pq);
  };
  h.openSealedKey = [](const pqpsk::Key& pq, Grant& grant) { return openSealedKey(pq, grant); };
  h.release = [&sv](const std::string& id) { return sv.client.Disconnect(id); };
  h.heartbeat = [&sv](const std::string& id) { return sv.client.Heartbeat(id); };
  h.closeIdleConnections = [&sv] { sv.client.CloseIdleConnections(); };

  h.startTunnel = [&sv](const std::string& wg_config, const std::string& id, bool drop_stale_table) {
    // A session that arms no kill switch finds only a dead owner's marker,
    // whose table would let only that owner's server out.
    std::function<void()> stale_gone;
    if (drop_stale_table) stale_gone = [] { tunnel::RemoveOrphanedKillSwitch(); };
    return bringUp(sv, wg_config, id, stale_gone);
  };
  h.stopTunnel = [&sv] { (void)bringDown(sv); };
  h.handshakeAge = [] { return tunnel::LatestHandshakeAge(); };
  h.tunnelAddrs = [] { return tunnel::TunnelInterfaceAddrs(); };

  h.startStealth = [](const Grant& grant, std::string& wg_config) { return routeThroughStealth(grant, wg_config); };
  h.stopStealth = [] { tunnel::StopWstunnel(); };
  h.armKillSwitch = [&sv](const Grant& grant, bool stealth, const std::vector<std::string>& tunnel_addrs) {
    return armKillSwitch(sv, grant, stealth, tunnel_addrs);
  };
  h.disarmKillSwitch = [&sv] { return disarmKillSwitch(sv); };
  h.blockDNS = [&sv](const Grant& grant) { return blockDNS(sv, grant); };
  h.enableSplit = [&sv] { return enableSplit(sv); };
  h.startPadding = [](const Grant& grant) { return startPadding(grant); };
  h.stopPadding = [] { tunnel::StopPadding(); };
  h.updateStatus = [](const std::function<void(tunnel::PublicStatus&)>& change) { tunnel::UpdatePublicStatus(change); };

  h.notify = [](const std::string& urgency, const std::string& title, const std::string& body) {
    notify::Send(urgency, title, body);
  };
  h.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return h;
}

namespace {

// "250ms", "3s": a whole number and its unit.
std::optional<std::chrono::milliseconds> parseSpan(std::string_view s) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars accepts a minus sign, so negative spans are turned away here along with zero.
  if (ec != std::errc{} || n <= 0) return std::nullopt;
  // What follows the digits must be exactly a unit: "3s" gives 3 and "s", hence 3000 ms, while
  // "1.5s" leaves ".5s" and "20" leaves nothing, and both are refused.
  const std::string_view unit(end, static_cast<size_t>(s.data() + s.size() - end));
  if (unit == "ms") return std::chrono::milliseconds(n);
  if (unit == "s") return std::chrono::milliseconds(n * 1000);
  return std::nullopt;
}

}  // namespace

SupervisionTimings parseSupervisionTimings(std::string_view text) {
  SupervisionTimings t;
  // Each name is paired with a pointer to its field in t, so a parsed value goes straight into the
  // result.
  std::pair<std::string_view, std::chrono::milliseconds*> fields[] = {
      {"heartbeat_tick", &t.heartbeatTick},
      {"heartbeat_every", &t.heartbeatEvery},
      {"watchdog_tick", &t.watchdogTick},
      {"stale", &t.stale},
      {"grace", &t.grace},
      {"switch_retry", &t.switchRetry},
  };
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    // For "stale=20s,grace=5s" the comma is at 9: the first pass takes "stale=20s" and leaves
    // "grace=5s". The last entry has no comma, and emptying the text ends the loop.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    for (auto& [name, slot] : fields) {
      if (entry.substr(0, eq) != name) continue;
      // A malformed span keeps the value already there; if a name comes twice, the later valid one
      // wins.
      if (auto v = parseSpan(entry.substr(eq + 1))) *slot = *v;
    }
  }
  return t;
}

const SupervisionTimings& supervisionTimings() {
  // Worked out once, on the first call, so later changes to the environment have no effect.
  static const SupervisionTimings t = [] {
#ifdef VELTRA_TEST_BUILD
    if (const char* env = std::getenv("VELTRA_TEST_SUPERVISION")) return parseSupervisionTimings(env);
#endif
    return SupervisionTimings{};
  }();
  return t;
}

}  // namespace veltra::cmd
