#include "veltra-vpn/session/supervision.h"

#include <signal.h>

#include <filesystem>

#include "api/errors.h"
#include "config/config.h"
#include "core/console.h"
#include "tunnel/pathwatch/pathwatch.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "ui/color.h"
#include "ui/notify/notify.h"

namespace veltra::cmd {

bool DoneSignal::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  closed_ = true;
  cv_.notify_all();
  return true;
}

bool DoneSignal::Closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

void DoneSignal::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_; });
}

namespace {

// The signed-in session is over: the service said so (401, 402, 403 of
// its own), or the token file is gone (another process's refused refresh
// deleted it), so that every request fails before it is sent.
bool sessionEnded(const core::Error& err) { return api::IsTerminalAuthError(err) || err.Is(api::kErrNotLoggedIn); }

}  // namespace

void requestDisconnect(DoneSignal& done, const std::string& reason) {
  core::Errf("\n{} {}\n", ui::Colored(ui::Warning, "Disconnecting:"), reason);
  notify::Send("critical", "VPN disconnecting", reason);
  done.Close();
}

HeartbeatTask::HeartbeatTask(VpnSession& session, DisconnectRequest disconnect, core::SystemTime start,
                             const SupervisionTimings& timings)
    : session_(session), disconnect_(std::move(disconnect)), timings_(timings), last_(start) {}

bool HeartbeatTask::Tick(core::SystemTime now) {
  // Wall-clock time, so that a suspended machine sends one on waking.
  if (now - last_ < timings_.heartbeatEvery) return true;
  last_ = now;
  const std::string id = session_.currentConnID();
  if (id.empty()) return true;
  auto st = session_.host->heartbeat(id);
  if (st) {
    not_found_ = 0;
    return true;
  }
  if (sessionEnded(st.error())) {
    disconnect_(std::string(kSessionExpired));
    return false;
  }
  // The access token expired and its refresh reached no verdict: the
  // tokens stay and so does the session, but the owner hears why the
  // heartbeat failed. It counts toward nothing.
  if (st.error().Is(api::kErrAccessNotRenewed)) {
    core::Warnf("heartbeat: {}", st.error());
    return true;
  }
  // Any other failure, a proxy's or a maintenance page's 404 among them, is
  // a failed heartbeat like any other.
  if (!api::IsServiceStatus(st.error(), 404)) return true;
  // The service lost the connection: rebuild it, at most three times in
  // the session's life.
  ++not_found_;
  if (not_found_ >= 3 && recoveries_ < 3) {
    if (auto r = session_.reconnectQuiet()) {
      not_found_ = 0;
    } else {
      core::Warnf("session recovery: {}", r.error());
    }
    ++recoveries_;
  }
  return true;
}

WatchdogTask::WatchdogTask(VpnSession& session, DisconnectRequest disconnect, const SupervisionTimings& timings)
    : session_(session), disconnect_(std::move(disconnect)), timings_(timings) {}

bool WatchdogTask::reconnect(bool then_stop_tunnel) {
  auto st = session_.reconnectQuiet();
  if (st) return true;
  if (sessionEnded(st.error())) {
    disconnect_(std::string(kSessionExpired));
    return false;
  }
  core::Warnf("watchdog reconnect: {}", st.error());
  if (then_stop_tunnel) session_.stopTunnelForRetry();
  return true;
}

bool WatchdogTask::Tick(health::Clock::time_point now) {
  auto age = session_.host->handshakeAge();
  if (!age) {
    if (++failed_reads_ < 3) return true;
    core::Err("Watchdog: tunnel interface gone — reconnecting\n");
    session_.host->notify("critical", "Tunnel dropped", "The interface is gone; reconnecting.");
    if (!reconnect(false)) return false;
    failed_reads_ = 0;
    return true;
  }
  failed_reads_ = 0;
  std::chrono::nanoseconds newest;
  if (age->has_value()) {
    newest = **age;
    last_seen_ = Seen{newest, now};
  } else if (last_seen_) {
    // A restarted interface forgets the handshakes of the one before: the
    // session's newest is still the one seen last, and it keeps ageing.
    newest = last_seen_->age + (now - last_seen_->at);
  } else {
    // The session never shook hands: nothing to judge, however long that
    // lasts.
    return true;
  }

  const auto d = health::Decide(state_, newest, now, timings_.stale, timings_.grace);
  if (d.action == health::kRehandshake) {
    core::Err("Watchdog: tunnel idle — re-handshaking\n");
    if (auto st = session_.rehandshake(); !st) core::Warnf("watchdog re-handshake: {}", st.error());
  } else if (d.action == health::kReconnect) {
    core::Err("Watchdog: tunnel still dead — reconnecting\n");
    session_.host->notify("critical", "Tunnel dropped", "No handshake for three minutes; reconnecting.");
    if (!reconnect(true)) return false;
  }
  state_ = d.next;
  return true;
}

void onPathChange(VpnSession& session, const SupervisionTimings& timings) {
  // Whatever the tunnel needs, the API's kept connections went by the old
  // path.
  session.host->closeIdleConnections();
  auto age = session.host->handshakeAge();
  if (age && age->has_value() && **age < timings.stale) return;
  // Through the stealth transport a re-handshake would reuse a transport
  // bound to the old path.
  auto st = session.settings().Obfuscation ? session.reconnectQuiet() : session.rehandshake();
  if (!st) core::Warnf("path-change recovery: {}", st.error());
}

void switchOnRequest(VpnSession& session, const std::string& server_id) {
  core::Errf("Switching to {}...\n", server_id);
  if (auto st = session.switchTo(server_id); !st) core::Warnf("server switch: {}", st.error());
}

SwitchListener::SwitchListener(SwitchTo switch_to) : switch_to_(std::move(switch_to)) {
  sub_ = core::Subscribe({SIGUSR1}, [this](int) {
    std::lock_guard lock(mu_);
    pending_ = true;
    cv_.notify_all();
  });
  // The hub has kept SIGUSR1 harmless since the first instruction of main,
  // so a request that came before this subscription only left its file.
  std::error_code ec;
  if (std::filesystem::exists(tunnel::runtimePath(tunnel::kSwitchRequestFile), ec)) pending_ = true;
  thread_ = std::thread([this] { Run(); });
}

SwitchListener::~SwitchListener() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void SwitchListener::Stop() {
  sub_.Reset();
  std::lock_guard lock(mu_);
  stop_ = true;
  cv_.notify_all();
}

void SwitchListener::Run() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stop_ || pending_; });
      if (stop_) return;
      pending_ = false;
    }
    const std::string target = tunnel::TakeSwitchRequest();
    if (!target.empty()) switch_to_(target);
  }
}

namespace {

// Calls `tick` every `period` (the first call one period after the start)
// on a thread of its own until it returns false or `stop` is requested.
// The thread is never joined: it may be inside a long API request when the
// session ends.
template <class Tick>
void every(std::chrono::milliseconds period, std::stop_token stop, Tick tick) {
  std::thread([period, stop = std::move(stop), tick = std::move(tick)]() mutable {
    std::mutex m;
    std::condition_variable_any cv;
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
      {
        std::unique_lock lock(m);
        cv.wait_until(lock, stop, next, [] { return false; });
      }
      if (stop.stop_requested() || !tick()) return;
      // Like a ticker: a tick that ran long is followed by one at once,
      // not by a burst.
      next = std::max(next + period, std::chrono::steady_clock::now());
    }
  }).detach();
}

}  // namespace

Supervision::Supervision(VpnSession& session, DisconnectRequest disconnect) {
  const SupervisionTimings& t = supervisionTimings();
  auto heartbeat = std::make_shared<HeartbeatTask>(session, disconnect, std::chrono::system_clock::now());
  every(t.heartbeatTick, heartbeat_stop_.get_token(),
        [heartbeat] { return heartbeat->Tick(std::chrono::system_clock::now()); });

  // Without the watcher the session just does not react to path changes.
  (void)tunnel::WatchPathChanges(path_stop_.get_token(), [&session] { onPathChange(session); });

  auto watchdog = std::make_shared<WatchdogTask>(session, disconnect);
  every(t.watchdogTick, watchdog_stop_.get_token(), [watchdog] { return watchdog->Tick(health::Clock::now()); });

  listener_ = std::make_unique<SwitchListener>([&session](const std::string& id) { switchOnRequest(session, id); });
}

void Supervision::Stop() {
  heartbeat_stop_.request_stop();
  watchdog_stop_.request_stop();
  listener_->Stop();
  path_stop_.request_stop();
}

}  // namespace veltra::cmd
