/*
 * Turns readings of the VPN's state into the text that the one-shot status prints, and prints
 * nothing itself. tunnelReport takes the readings through the callables it is given, makes the
 * traffic and latency texts from them and hands everything to runningReport, while the public-file
 * and disconnected reports format what the caller has already read. All of them share one row
 * layout and leave out a row or tag line whose value is missing. Colour follows the process-wide
 * switch in ui, so equal input gives other bytes when that switch changes.
 */
#include "veltra-vpn/status/report.h"

#include <fmt/format.h>

#include "core/text.h"
#include "platform/cells/sanitize.h"
#include "ui/color.h"
#include "veltra-vpn/status/texts.h"

namespace veltra::cmd {

namespace {

// Callers pad the label to seven characters, so that values start in column 14 (5 + 7 + 2); a
// shorter label would shift its row. The value may already carry colour sequences, so its length
// is not its width.
std::string reportRow(std::string_view label, const std::string& value) {
  return fmt::format("     {}  {}\n", ui::Colored(ui::Dim, label), value);
}

std::string reportStrong(std::string_view text) { return ui::ColoredBold(ui::Strong, text); }

// The marker stands inside the five columns that the rows leave blank, so "Connected" lines up
// with their values.
std::string connectedLine(bool bold) {
  return fmt::format("  {}  {}  {}\n", ui::Colored(ui::Success, "o"), ui::Colored(ui::Dim, "Status "),
                     bold ? ui::BoldColored(ui::Success, "Connected") : ui::Colored(ui::Success, "Connected"));
}

std::string tagLine(bool ks, bool dns, bool pad, bool pq) {
  return fmt::format("  {}  {}  {}  {}\n", tagText("KS", ks), tagText("DNS", dns), tagText("PAD", pad),
                     tagText("PQ", pq));
}

}  // namespace

std::string reportHeader() {
  return fmt::format("\n  {}\n  {}\n\n", ui::FormatHeader("Connection Status"), ui::Separator(36));
}

// `elapsed` has to cover the whole time between the two readings: 717 more bytes in 0.7 s give
// 1024 B/s, shown as 1.0 KB/s.
TrafficTexts trafficTexts(const tunnel::StatusInfo& first, const core::Result<tunnel::StatusInfo>& second,
                          std::chrono::duration<double> elapsed) {
  if (!second) return {"v " + tunnel::FormatBytes(first.RxBytes), "^ " + tunnel::FormatBytes(first.TxBytes)};
  const auto rate = [&](int64_t from, int64_t to) { return tunnel::FormatBytes(bytesPerSecond(from, to, elapsed)); };
  return {fmt::format("v {}  ({}/s)", tunnel::FormatBytes(second->RxBytes), rate(first.RxBytes, second->RxBytes)),
          fmt::format("^ {}  ({}/s)", tunnel::FormatBytes(second->TxBytes), rate(first.TxBytes, second->TxBytes))};
}

// The cast cuts off fractions: 41999 us is 41 ms, and an answer within the first millisecond reads
// 0 ms.
std::string latencyText(bool answered, std::chrono::nanoseconds took) {
  if (!answered) return ui::Colored(ui::Warning, "n/a");
  return reportStrong(fmt::format("{} ms", std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

std::string runningReport(const core::Result<tunnel::StatusInfo>& info, const std::string& latency,
                          const TrafficTexts& traffic, const std::optional<config::Config>& cfg, core::SystemTime now) {
  std::string out = connectedLine(true);
  // There is no value to take rows from after a failed read, so the report ends here, without the
  // tag line even when settings are given.
  if (!info) {
    out += fmt::format("  {}  {}\n\n", ui::Colored(ui::Dim, "       "),
                       ui::Colored(ui::Dim, fmt::format("(unable to read details: {})", info.error())));
    return out;
  }
  const tunnel::StatusInfo& s = *info;
  if (!s.Endpoint.empty()) out += reportRow("Server ", reportStrong(s.Endpoint));
  if (!s.TunnelIP.empty()) out += reportRow("Tunnel ", reportStrong(s.TunnelIP));
  if (s.MultiHop) {
    // With a single hop, traffic leaves at the server itself, so the row below repeats the
    // endpoint's host without the port.
    out += reportRow("Egress ", ui::Colored(ui::Accent, "multi-hop"));
  } else if (!s.Endpoint.empty()) {
    out += reportRow("Egress ", reportStrong(endpointHost(s.Endpoint)));
  }
  if (s.ConnectedAt) out += reportRow("Uptime ", reportStrong(formatUptime(*s.ConnectedAt, now)));
  out += reportRow("API RTT", latency);
  // This must stay the same test as in tunnelReport, which leaves the traffic texts empty when
  // both counters are zero; a looser one here would print an empty row.
  if (s.RxBytes > 0 || s.TxBytes > 0) {
    out += fmt::format("     {}  {}  {}\n", ui::Colored(ui::Dim, "Traffic"), ui::Colored(ui::Success, traffic.rx),
                       ui::Colored(ui::Warning, traffic.tx));
  }
  if (!s.HandshakeAgo.empty()) out += reportRow("Crypto ", ui::Colored(ui::Accent, s.HandshakeAgo));
  out += "\n";
  // Three tags follow the settings; PQ is lit whenever the line is shown.
  if (cfg) out += tagLine(cfg->KillSwitch, cfg->DNSBlocking, cfg->Padding, true);
  out += "\n";
  return out;
}

std::string tunnelReport(const TunnelReadings& read, const std::optional<config::Config>& cfg, core::SystemTime wall) {
  constexpr std::chrono::milliseconds kTrafficSample{700};
  const auto first = read.status();
  const auto first_at = read.now();
  // Leaving before the latency request spares the user a wait for a figure that the error report
  // would not show.
  if (!first) return runningReport(first, "", {}, cfg, wall);
  const std::string latency = read.latency();
  TrafficTexts traffic;
  if (first->RxBytes > 0 || first->TxBytes > 0) {
    read.sleep(kTrafficSample);
    const auto second = read.status();
    // The clock is read after the second state, as it was after the first, so both ends of the
    // interval sit at the same point of a reading.
    traffic = trafficTexts(*first, second, read.now() - first_at);
  }
  return runningReport(first, latency, traffic, cfg, wall);
}

// A file that cannot be read still gives the Connected line and the hint; its error is not shown.
std::string publicFileReport(const core::Result<tunnel::PublicStatus>& file, const std::optional<config::Config>& cfg,
                             const std::string& helper_prefix, core::SystemTime now) {
  std::string out = connectedLine(false);
  if (file) {
    const tunnel::PublicStatus& p = *file;
    // The city and identifier are the service's texts, kept by the owner.
    const std::string city = platform::cells::Sanitize(p.city), id = platform::cells::Sanitize(p.server_id);
    // Either part may be missing: an empty city leaves " [de-fra-1]", which the trim turns into
    // "[de-fra-1]", and with both empty there is no row.
    const std::string server = id.empty() ? city : std::string(core::TrimSpace(city + " [" + id + "]"));
    if (!server.empty()) out += reportRow("Server ", reportStrong(server));
    if (p.multi_hop) out += reportRow("Route  ", ui::Colored(ui::Accent, "multi-hop"));
    if (p.connected_at) out += reportRow("Uptime ", reportStrong(formatUptime(*p.connected_at, now)));
    if (p.split_tunnel) out += reportRow("Split  ", reportStrong("active"));
    out += "\n";
    // Two of the tags need the settings, so without them the whole line goes, the file's own two
    // flags included.
    if (cfg) out += tagLine(p.killswitch_active, cfg->DNSBlocking, cfg->Padding, p.pq);
  }
  // The prefix brings its own trailing space ("sudo "), or is empty.
  out += fmt::format("  {}\n\n", ui::Colored(ui::Dim, "   run '" + helper_prefix +
                                                          "veltra-vpn status' for traffic and handshake details"));
  return out;
}

std::string disconnectedReport(const std::optional<config::Config>& cfg) {
  std::string out = fmt::format("  {}  {}  {}\n", ui::Colored(ui::Danger, "o"), ui::Colored(ui::Dim, "Status "),
                                ui::Colored(ui::Dim, "Disconnected"));
  out += fmt::format("  {}\n\n", ui::Colored(ui::Dim, "   Your traffic is not protected"));
  // The settings are shown all unlit: nothing of them is in force.
  if (cfg) {
    out += fmt::format("  {}  {} {} {} {}\n", ui::Colored(ui::Dim, "Settings"), tagText("KS", false),
                       tagText("DNS", false), tagText("PAD", false), tagText("PQ", false));
  }
  out += "\n";
  return out;
}

}  // namespace veltra::cmd
