/*
 * Builds the summary as strings with their colours already applied and leaves the printing to the
 * caller. The grant decides between the one route line and the single-hop lines, and the facts
 * then add a line for each feature that is on.
 */
#include "veltra-vpn/connect/summary.h"

#include "privilege/helper.h"
#include "ui/color.h"

namespace veltra::cmd {

namespace {

// Callers pad the label themselves, as in "DNS   ", to line the values up; a width in the format
// string would count any colour codes too.
std::string line(std::string_view label, const std::string& value) {
  return fmt::format("  {} {}", ui::Colored(ui::Dim, label), value);
}

}  // namespace

std::vector<std::string> connectSummary(const Grant& grant, const SummaryFacts& facts) {
  std::vector<std::string> out;
  // A null pointer here means single-hop.
  if (const auto* m = grant.multi()) {
    out.push_back(fmt::format("  {} {} {} {} {} {}", ui::Colored(ui::Dim, "Route "),
                              ui::Colored(ui::Success, m->EntryCountry), ui::Colored(ui::Dim, "->"),
                              ui::Colored(ui::Warning, m->RelayCountry), ui::Colored(ui::Dim, "->"),
                              ui::Colored(ui::Success, m->ExitCountry)));
  } else {
    if (!facts.server_name.empty()) out.push_back(line("Server", ui::ColoredBold(ui::Strong, facts.server_name)));
    out.push_back(line("Endpt ", ui::ColoredBold(ui::Strong, grant.serverEndpoint())));
    out.push_back(line("Tunnel", ui::ColoredBold(ui::Strong, grant.tunnelIP())));
  }
  out.push_back(line("PQ    ", ui::Colored(ui::Accent, "Enabled")));
  if (facts.stealth)
    out.push_back(line("Stealth", ui::Colored(ui::Success, "wstunnel active (WG over WebSocket/TLS)")));
  if (facts.split) {
    // Nothing separates the prefix from the program name, so a non-empty prefix has to end in its
    // own space.
    out.push_back(line("Split ", ui::Colored(ui::Dim, "ready — bypass an app with: " + privilege::Prefix() +
                                                          "veltra-vpn split run <cmd>")));
  }
  if (facts.dns) out.push_back(line("DNS   ", ui::Colored(ui::Success, "blocking enabled")));
  if (facts.padding) out.push_back(line("Pad   ", ui::Colored(ui::Success, "traffic padding active")));
  return out;
}

}  // namespace veltra::cmd
