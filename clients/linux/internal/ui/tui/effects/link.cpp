#include "ui/tui/effects/link.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <tuple>
#include <utility>

#include "api/client.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/netif/netif.h"
#include "ui/tui/effects/busy.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"
#include "ui/tui/status.h"

namespace veltra::tui {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kStatisticsDir = "/sys/class/net/veltravpn0/statistics/";

std::mutex g_dir_mu;
std::string g_dir;  // empty: the real one

std::string statisticsDir() {
  std::lock_guard lock(g_dir_mu);
  return g_dir.empty() ? std::string(kStatisticsDir) : g_dir;
}

// Bytes per second for a counter that grew; 0 otherwise. Both values are
// kernel counters, so neither is negative unless the file lies.
int64_t rate(int64_t cur, int64_t prev, double seconds) {
  if (prev < 0 || cur <= prev) return 0;
  return static_cast<int64_t>(static_cast<double>(cur - prev) / seconds);
}

// What of the status record decides the path to the service.
std::tuple<bool, std::string, std::optional<SystemTime>> pathOf(const model& m) {
  if (!m.tunnel.status) return {false, {}, std::nullopt};
  return {killSwitchArmed(m), m.tunnel.status->interface, m.tunnel.status->connected_at};
}

bool tunnelRecorded(const model& m) { return m.tunnel.status && !m.tunnel.status->interface.empty(); }

}  // namespace

void setStatisticsDirForTesting(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::lock_guard lock(g_dir_mu);
  g_dir = std::move(dir);
}

int64_t counter(std::string_view name) {
  auto text = core::ReadFileNoFollow(statisticsDir() + std::string(name), 64);
  if (!text) return 0;
  const std::string_view t = core::TrimSpace(*text);
  if (t.empty()) return 0;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return v;
}

linkState readLink() {
  linkState s;
  s.At = std::chrono::system_clock::now();
  auto found = platform::netif::Find(kTunnelInterface);
  if (!found || !found->Up()) return s;
  s.Up = true;
  s.Addr = found->FirstIPv4();
  s.Rx = counter("rx_bytes");
  s.Tx = counter("tx_bytes");
  return s;
}

void rateFrom(linkState& cur, const linkState& prev) {
  if (!prev.Up || !cur.Up || cur.At <= prev.At) return;
  const double seconds = std::chrono::duration<double>(cur.At - prev.At).count();
  cur.RxRate = rate(cur.Rx, prev.Rx, seconds);
  cur.TxRate = rate(cur.Tx, prev.Tx, seconds);
}

loop::Cmd pollLink() {
  return loop::Do("pollLink", []() -> loop::Msg { return linkMsg{readLink()}; });
}

loop::Cmd pollStatus() {
  return loop::Do("pollStatus", []() -> loop::Msg {
    auto st = tunnel::ReadPublicStatus();
    if (!st) return statusMsg{};
    cleanRecord(*st);
    return statusMsg{std::move(*st)};
  });
}

loop::Cmd recheckWho() {
  auto after = [](std::string label, std::chrono::milliseconds d) {
    return loop::Tick(std::move(label), d, [](auto) -> loop::Msg { return recheckWhoMsg{}; });
  };
  return loop::Batch(after("recheckWho:4s", 4s), after("recheckWho:12s", 12s));
}

void closeKeptConnections(model& m) {
  if (m.run.client != nullptr) m.run.client->CloseIdleConnections();
}

loop::Cmd applyLink(model& m, linkState sample) {
  rateFrom(sample, m.tunnel.link);
  const bool wasUp = m.tunnel.link.Up;
  m.tunnel.link = std::move(sample);
  if (m.tunnel.link.Up == wasUp) return {};
  closeKeptConnections(m);
  if (m.tunnel.link.Up) {
    m.tunnel.upSince = m.tunnel.link.At;
    // Only a connect ends here: a cancel or a disconnect that sees the
    // tunnel come up has not done its work yet.
    if (m.busy.action == "connect") {
      clearBusy(m);
      setNotice(m, "connected", noticeLevel::success);
    }
    // The re-checks wait with the first check: on a busy machine wg-quick
    // can take longer than their 4 s to put the routes in, and an ask
    // before that leaves by the uplink and answers with its address.
    if (!tunnelRecorded(m)) {
      m.who.onRecord = true;
      return {};
    }
  } else {
    m.who.onRecord = false;
    // A quit waits for the tear-down child's own clean exit: it may still
    // fail to lift the kill switch or the DNS table after the interface
    // went, and then the UI stays to say so.
    if (m.busy.quitting && m.busy.label.empty()) return loop::Quit();
    m.settings.dirty = false;
    m.tunnel.upSince = {};
    if (!m.busy.label.empty() && !m.busy.quitting) {
      clearBusy(m);
      setNotice(m, "disconnected", noticeLevel::success);
    }
  }
  return loop::Batch(fetchWho(m), recheckWho());
}

loop::Cmd applyStatus(model& m, std::optional<tunnel::PublicStatus> record) {
  const auto before = pathOf(m);
  m.tunnel.status = std::move(record);
  if (pathOf(m) != before) closeKeptConnections(m);
  if (!m.who.onRecord || !m.tunnel.link.Up || !tunnelRecorded(m)) return {};
  m.who.onRecord = false;
  return loop::Batch(fetchWho(m), recheckWho());
}

loop::Cmd onRecheck(model& m) {
  // A re-check of an earlier change (the 12 s one of a disconnect just
  // before) while the tunnel waits for its record would leave by the
  // uplink just the same; the record's own checks follow.
  if (m.who.onRecord) return {};
  return fetchWho(m);
}

}  // namespace veltra::tui
