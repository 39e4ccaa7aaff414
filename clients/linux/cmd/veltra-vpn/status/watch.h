// The live status view of `status --watch`: the connection redrawn in place
// every second, the account API's latency measured every 30 s on a task of
// its own, until a signal ends the process.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/text.h"
#include "tunnel/manager/manager.h"
#include "ui/live/glyphs.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

// What the view keeps from frame to frame: the latency text (shared with
// the latency task), the spinner and the previous traffic sample.
class LiveStatusView {
 public:
  using Steady = std::chrono::steady_clock;

  LiveStatusView(std::optional<config::Config> cfg, bool unicode, Steady::time_point start = Steady::now());

  void SetLatency(std::string text);

  // One frame for what was just read. `running` is the manager's view,
  // `interface_up` whether the tunnel interface exists; a frame with a
  // Traffic row becomes the previous sample.
  std::vector<std::string> Frame(bool running, bool interface_up, const core::Result<tunnel::StatusInfo>& info,
                                 core::SystemTime now, Steady::time_point mono);

 private:
  struct Sample {
    int64_t rx, tx;
    Steady::time_point at;
  };

  std::optional<config::Config> cfg_;
  live::Spinner spinner_;
  std::mutex mu_;
  std::string latency_;
  std::optional<Sample> prev_;
};

// Runs the live view on the terminal; never returns.
[[noreturn]] void watchStatus(Services& services, std::optional<config::Config> cfg);

// The latency text of one version request to the account API (5 s limit).
std::string measureAPILatency(api::Client& client);

}  // namespace veltra::cmd
