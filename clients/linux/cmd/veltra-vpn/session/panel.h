// The feed of the connected-session panel: while connect supervises a
// connection on a terminal, every line the process prints becomes an event
// above the panel, the panel gets a fresh model every second (rates,
// uptime, status from the tunnel), and the exit server is timed on port
// 443 in the background. Off a terminal none of this runs.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "core/error.h"
#include "tunnel/manager/manager.h"
#include "ui/live/hud.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

// What the connected notice and the session panel show.
struct SessionCard {
  std::string country_code;
  std::string city;
  std::string server_id;
  std::string tunnel_ip;
  std::string exit_ip;
  bool multi_hop = false;
};
std::string connectedNotice(const SessionCard& card);

// Starts the panel, the capture of output into it, the feeder and the
// prober; returns the function that stops them (call it once). Off a
// terminal it starts nothing and the function does nothing.
std::function<void()> startSessionHUD(Services& services, const SessionCard& card);

// "multi-hop" for a multi-hop card, else its exit address, else "-".
std::string exitLabel(const SessionCard& card);

// The panel event level of a printed line: "error" for "Error:", "warn"
// for "Warning:" and "Watchdog:" (exactly, at the start), else "info".
std::string_view eventLevel(std::string_view line);

// The latency text the feeder shows and the prober writes.
class LatencyText {
 public:
  void Set(std::string text);
  std::string Get();

 private:
  std::mutex mu_;
  std::string text_ = "-";
};

// Builds the panel's model once a second from what the tunnel reports,
// keeping the previous counter sample for the rates.
class PanelFeeder {
 public:
  using Steady = std::chrono::steady_clock;
  struct Sources {
    std::function<core::Result<tunnel::StatusInfo>()> status;
    std::function<core::Result<std::optional<std::chrono::nanoseconds>>()> handshakeAge;
  };

  PanelFeeder(const config::Config& cfg, SessionCard card, Sources sources);

  live::HUDModel Next(const std::string& latency, Steady::time_point now, core::SystemTime wall);

 private:
  struct Sample {
    int64_t rx, tx;
    Steady::time_point at;
  };
  const config::Config& cfg_;  // read at every tick: a change shows the next second
  SessionCard card_;
  std::string exit_label_;
  Sources sources_;
  std::optional<Sample> prev_;
};

// Times the server until stopped: 1 s after a failed first attempt, 2 s
// after a failed second one, 30 s after any success and every later
// attempt. `wait` returns false once the panel is stopping.
void runLatencyProber(const std::function<std::optional<int64_t>()>& measure_ms, LatencyText& latency,
                      const std::function<bool(std::chrono::seconds)>& wait);

}  // namespace veltra::cmd
