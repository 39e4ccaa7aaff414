/*
 * Draws the connection status once a second, while a detached thread times an API request, sleeps
 * and repeats. Each pass of the loop reads the manager, has the view build the rows as plain
 * strings and hands them to the region. The two threads meet only in the view's latency text,
 * which its mutex guards. The spinner and the previous traffic sample have no lock, so frames must
 * be built from one thread.
 */
#include "veltra-vpn/status/watch.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "tunnel/runtime_state/runtime_state.h"
#include "ui/caps.h"
#include "ui/color.h"
#include "ui/live/region.h"
#include "ui/live/stdio.h"
#include "veltra-vpn/status/report.h"
#include "veltra-vpn/status/texts.h"

namespace veltra::cmd {

namespace {

constexpr std::chrono::seconds kFrameEvery{1};
constexpr std::chrono::seconds kLatencyEvery{30};

std::string watchRow(std::string_view label, const std::string& value) {
  return fmt::format("     {}  {}", ui::Colored(ui::Dim, label), value);
}

std::string watchStrong(std::string_view text) { return ui::ColoredBold(ui::Strong, text); }

// The separator goes before each part but the first, so an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
  return out;
}

}  // namespace

// The latency row reads "measuring" until the first SetLatency, so the first frame needn't wait
// for the API.
LiveStatusView::LiveStatusView(std::optional<config::Config> cfg, bool unicode, Steady::time_point start)
    : cfg_(std::move(cfg)),
      spinner_(live::GlyphsFor(unicode).spinner, start),
      latency_(ui::Colored(ui::Dim, "measuring")) {}

void LiveStatusView::SetLatency(std::string text) {
  std::lock_guard lock(mu_);
  latency_ = std::move(text);
}

// Uptime is counted on the wall clock `now`, while the spinner and the rates use the steady
// `mono`, so setting the system clock doesn't distort a rate.
std::vector<std::string> LiveStatusView::Frame(bool running, bool interface_up,
                                               const core::Result<tunnel::StatusInfo>& info, core::SystemTime now,
                                               Steady::time_point mono) {
  std::vector<std::string> out = {"  " + ui::FormatHeader("Connection Status"), "  " + ui::Separator(36), ""};
  const std::string status = ui::Colored(ui::Dim, "Status ");
  // Disconnected needs both signs to be missing. If either is present but the details can't be
  // read, the next branch still shows Connected, with a hint to run as root.
  if (!running && !interface_up) {
    out.push_back(
        fmt::format("  {}  {}  {}", ui::Colored(ui::Danger, "o"), status, ui::Colored(ui::Dim, "Disconnected")));
    out.push_back("  " + ui::Colored(ui::Dim, "   Your traffic is not protected"));
  } else if (!info) {
    out.push_back(
        fmt::format("  {}  {}  {}", ui::Colored(ui::Success, "o"), status, ui::BoldColored(ui::Success, "Connected")));
    out.push_back(fmt::format("  {}  {}", ui::Colored(ui::Dim, "       "),
                              ui::Colored(ui::Dim, "(run as root for connection details)")));
  } else {
    const tunnel::StatusInfo& s = *info;
    out.push_back(fmt::format("  {}  {}  {}", ui::Colored(ui::Success, spinner_.Frame(mono)), status,
                              ui::BoldColored(ui::Success, "Connected")));
    if (!s.Endpoint.empty()) out.push_back(watchRow("Server ", watchStrong(s.Endpoint)));
    if (!s.TunnelIP.empty()) out.push_back(watchRow("Tunnel ", watchStrong(s.TunnelIP)));
    if (s.ConnectedAt) out.push_back(watchRow("Uptime ", watchStrong(formatUptime(*s.ConnectedAt, now))));
    {
      // Held for this one row, since SetLatency may replace the string from the other thread while
      // it is being copied.
      std::lock_guard lock(mu_);
      out.push_back(watchRow("API RTT", latency_));
    }
    if (s.RxBytes > 0 || s.TxBytes > 0) {
      int64_t rx_rate = 0, tx_rate = 0;
      // The first sample has nothing to compare with and shows 0/s. Later, 3,000,000 bytes growing
      // to 5,000,000 over 2 s gives 1,000,000/s.
      if (prev_) {
        const auto elapsed = std::chrono::duration<double>(mono - prev_->at);
        rx_rate = bytesPerSecond(prev_->rx, s.RxBytes, elapsed);
        tx_rate = bytesPerSecond(prev_->tx, s.TxBytes, elapsed);
      }
      // Stored after both rates are worked out, or they would compare the sample with itself.
      // Frames without this row leave it alone, so the next rate is averaged over the whole gap.
      prev_ = Sample{s.RxBytes, s.TxBytes, mono};
      out.push_back(fmt::format("     {}  {}  {}", ui::Colored(ui::Dim, "Traffic"),
                                ui::Colored(ui::Success, fmt::format("v {}  ({}/s)", tunnel::FormatBytes(s.RxBytes),
                                                                     tunnel::FormatBytes(rx_rate))),
                                ui::Colored(ui::Warning, fmt::format("^ {}  ({}/s)", tunnel::FormatBytes(s.TxBytes),
                                                                     tunnel::FormatBytes(tx_rate)))));
    }
    if (!s.HandshakeAgo.empty()) out.push_back(watchRow("Crypto ", ui::Colored(ui::Accent, s.HandshakeAgo)));
  }
  if (cfg_) {
    out.push_back("");
    out.push_back("  " + join(hudTags(*cfg_), "  "));
  }
  out.push_back("");
  out.push_back("  " + ui::Colored(ui::Dim, "Ctrl+C to exit"));
  return out;
}

std::string measureAPILatency(api::Client& client) {
  const auto t0 = std::chrono::steady_clock::now();
  // A failed request is timed too; latencyText is told whether an answer came.
  auto answer = client.GetVersionCtx(api::Context::WithTimeout(std::chrono::seconds(5)));
  const auto took = std::chrono::steady_clock::now() - t0;
  return latencyText(answer.has_value(), took);
}

void watchStatus(Services& services, std::optional<config::Config> cfg) {
  const ui::Caps caps = ui::Current();
  auto region = live::NewRegion(live::Stdout(), caps);
  LiveStatusView view(std::move(cfg), caps.unicode);

  // The API is asked on its own task, so a slow answer never holds up a
  // frame. The view ends only with the process (a signal runs the restore
  // registry, which leaves the last frame on screen and shows the cursor).
  try {
    // The thread keeps references to the local view and to the client, so both must outlive it;
    // this holds because the loop below never returns.
    std::thread([&view, &client = services.client] {
      for (;;) {
        view.SetLatency(measureAPILatency(client));
        // The pause starts after the answer, so a request that takes 5 s puts 35 s between two
        // measurements.
        std::this_thread::sleep_for(kLatencyEvery);
      }
    }).detach();
  } catch (const std::system_error&) {
    view.SetLatency(ui::Colored(ui::Warning, "n/a"));  // no task to measure with
  }

  auto next = std::chrono::steady_clock::now();
  for (;;) {
    const auto info = services.manager.ParsedStatus();
    const bool running = services.manager.IsRunning();
    // The interface is looked up only when the manager reports nothing running, so `up` is true
    // whenever `running` is.
    const bool up = running || tunnel::InterfaceUp();
    region->Set(view.Frame(running, up, info, std::chrono::system_clock::now(), std::chrono::steady_clock::now()));
    // The deadline moves by a fixed step, so drawing time doesn't add up: after 0.2 s of work the
    // sleep lasts 0.8 s. A pass longer than a second is followed by frames without a pause until
    // the schedule is met.
    next += kFrameEvery;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace veltra::cmd
