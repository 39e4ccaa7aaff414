/*
 * Feeds the live session panel while a connection is supervised. Two detached threads share a stop
 * signal and a latency text: the prober writes the text after each measurement, and the feeder
 * reads it once a second, combines it with a tunnel reading and hands the resulting model to the
 * HUD. Captured output lines reach the same HUD as events. Both threads hold shared pointers
 * because nothing joins them, so they may outlive the function that started them and the stop
 * function it returned.
 */
#include "veltra-vpn/session/panel.h"

#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/text.h"
#include "platform/cells/sanitize.h"
#include "probe/probe.h"
#include "tunnel/handshake_age.h"
#include "ui/caps.h"
#include "ui/live/capture.h"
#include "ui/live/region.h"
#include "ui/live/stdio.h"
#include "veltra-vpn/status/texts.h"

namespace veltra::cmd {

namespace {

constexpr std::chrono::seconds kFeedEvery{1};
constexpr std::chrono::seconds kStale{180};
constexpr int64_t kProbePort = 443;

// The stop signal the feeder and the prober wait on.
class StopSignal {
 public:
  void Close() {
    {
      // The flag changes under the mutex so that a waiter between testing it and blocking cannot
      // miss the notification.
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Waits `d` or until closed; false once closed.
  bool Wait(std::chrono::steady_clock::duration d) {
    std::unique_lock lock(mu_);
    // The predicate form returns the flag's final value, so a signal closed before the call ends
    // the wait at once.
    return !cv_.wait_for(lock, d, [this] { return closed_; });
  }
  bool WaitUntil(std::chrono::steady_clock::time_point t) {
    std::unique_lock lock(mu_);
    return !cv_.wait_until(lock, t, [this] { return closed_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// Runs `fn` on a thread of its own that is never waited for (the panel's
// stop does not wait, and the process ends with _exit). False when no
// thread can be had.
bool detached(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::string connectedNotice(const SessionCard& card) {
  // A multi-hop card without a city falls through to the server id, then to the fixed text.
  if (card.multi_hop && !card.city.empty()) return "Multi-hop  " + card.city;
  if (!card.city.empty()) return card.city + "  " + core::AsciiUpper(card.country_code);
  if (!card.server_id.empty()) return card.server_id;
  return "Traffic is protected.";
}

std::string exitLabel(const SessionCard& card) {
  if (card.multi_hop) return "multi-hop";
  if (!card.exit_ip.empty()) return card.exit_ip;
  return "-";
}

std::string_view eventLevel(std::string_view line) {
  if (line.starts_with("Error:")) return "error";
  if (line.starts_with("Warning:") || line.starts_with("Watchdog:")) return "warn";
  return "info";
}

void LatencyText::Set(std::string text) {
  std::lock_guard lock(mu_);
  text_ = std::move(text);
}

std::string LatencyText::Get() {
  std::lock_guard lock(mu_);
  // Returns a copy made under the lock, so no reference to the shared text escapes to the other
  // thread.
  return text_;
}

namespace {

// The card's texts come from the service's answer: made safe for the
// terminal once, before any frame shows them.
SessionCard safeCard(SessionCard card) {
  for (std::string* text : {&card.country_code, &card.city, &card.server_id, &card.tunnel_ip, &card.exit_ip}) {
    *text = platform::cells::Sanitize(*text);
  }
  return card;
}

}  // namespace

// The label is built from card_, not from the moved-from parameter, so it carries the sanitized
// address; this relies on card_ being declared before exit_label_. The configuration is held by
// reference and must outlive the feeder.
PanelFeeder::PanelFeeder(const config::Config& cfg, SessionCard card, Sources sources)
    : cfg_(cfg), card_(safeCard(std::move(card))), exit_label_(exitLabel(card_)), sources_(std::move(sources)) {}

live::HUDModel PanelFeeder::Next(const std::string& latency, Steady::time_point now, core::SystemTime wall) {
  live::HUDModel m;
  m.country_code = card_.country_code;
  m.city = card_.city;
  m.latency = latency;
  m.exit_ip = exit_label_;
  m.tunnel_ip = card_.tunnel_ip;
  m.tags = hudTags(cfg_);
  m.status = "protected";

  const auto info = sources_.status();
  if (!info) {
    // During a reconnect: no uptime, no rates, and the sample stays, so the
    // next good reading measures over the whole gap.
    m.status = "reconnecting";
    return m;
  }
  if (info->ConnectedAt) m.uptime = formatUptime(*info->ConnectedAt, wall);
  // A rate needs an earlier sample and a positive interval, which also rules out dividing by zero.
  // For example, 3072 more bytes over 2 s give 1536 bytes per second.
  if (prev_ && now > prev_->at) {
    const std::chrono::duration<double> elapsed = now - prev_->at;
    m.rx_bps = bytesPerSecond(prev_->rx, info->RxBytes, elapsed);
    m.tx_bps = bytesPerSecond(prev_->tx, info->TxBytes, elapsed);
    m.rx_rate = tunnel::FormatBytes(m.rx_bps) + "/s";
    m.tx_rate = tunnel::FormatBytes(m.tx_bps) + "/s";
  }
  prev_ = Sample{info->RxBytes, info->TxBytes, now};
  // The three tests cover a failed query, no handshake yet, and the age itself. The first two
  // leave the status at "protected", and so does an age of exactly 180 s.
  if (auto age = sources_.handshakeAge(); age && *age && **age > kStale) m.status = "degraded";
  return m;
}

void runLatencyProber(const std::function<std::optional<int64_t>()>& measure_ms, LatencyText& latency,
                      const std::function<bool(std::chrono::seconds)>& wait) {
  // The number counts attempts since the start, not failures in a row: a failure on attempt 5
  // after four successes still waits 30 s.
  for (int attempt = 1;; ++attempt) {
    const auto ms = measure_ms();
    latency.Set(ms ? fmt::format("{} ms", *ms) : "-");
    std::chrono::seconds pause{30};
    if (!ms && attempt == 1) pause = std::chrono::seconds(1);
    if (!ms && attempt == 2) pause = std::chrono::seconds(2);
    if (!wait(pause)) return;
  }
}

std::function<void()> startSessionHUD(Services& services, const SessionCard& card) {
  const ui::Caps caps = ui::Current();
  // The empty function lets a caller stop the panel without checking whether it was started.
  if (!caps.interactive) return [] {};

  auto region = live::NewRegion(live::Stdout(), caps);
  std::shared_ptr<live::HUD> hud = live::NewHUD(region, caps);
  std::shared_ptr<live::Capture> capture;
  // A capture that cannot start leaves the pointer null; the panel then runs without events, and
  // the stop function skips it.
  if (auto c = live::StartCapture([hud](std::string_view line) { hud->Event(eventLevel(line), line); })) {
    capture = std::move(*c);
  }

  auto stop = std::make_shared<StopSignal>();
  auto latency = std::make_shared<LatencyText>();
  if (!card.server_id.empty() && !card.exit_ip.empty()) {
    latency->Set("measuring");
    const probe::Target target{card.server_id, card.exit_ip, kProbePort};
    if (!detached([target, latency, stop] {
          runLatencyProber(
              [&target]() -> std::optional<int64_t> {
                const probe::Latency l = probe::Measure(target);
                if (!l.Ok) return std::nullopt;
                return l.Millis;
              },
              *latency, [&stop](std::chrono::seconds d) { return stop->Wait(d); });
        })) {
      // Without a thread nothing would ever replace "measuring".
      latency->Set("-");
    }
  }

  // The settings and the manager are captured by reference, so the services must outlive the
  // detached feeder thread.
  auto feeder = std::make_shared<PanelFeeder>(
      services.settings, card,
      PanelFeeder::Sources{.status = [&manager = services.manager] { return manager.ParsedStatus(); },
                           .handshakeAge = [] { return tunnel::LatestHandshakeAge(); }});
  detached([feeder, hud, latency, stop] {
    auto next = std::chrono::steady_clock::now() + kFeedEvery;
    while (stop->WaitUntil(next)) {
      // The deadline advances by a fixed step instead of restarting from now, so the time spent on
      // an update does not add up as drift.
      next += kFeedEvery;
      hud->Update(feeder->Next(latency->Get(), std::chrono::steady_clock::now(), std::chrono::system_clock::now()));
    }
  });

  return [stop, capture, hud] {
    // Closing the signal first wakes both threads from their pauses, so they leave their loops
    // while the capture and the panel shut down.
    stop->Close();
    // The last captured lines still reach the panel before it goes.
    if (capture) capture->Stop();
    hud->Close();
  };
}

}  // namespace veltra::cmd
