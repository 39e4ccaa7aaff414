// The server table of connect -i: one row per server with country, city, a
// load bar, the latency and the id with its badges. On a terminal tall
// enough for every row it is a live region whose latency column fills in
// while the servers are timed; elsewhere the timing is one checklist step
// and the table is printed after it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/server.h"
#include "probe/probe.h"
#include "ui/caps.h"
#include "ui/live/list.h"
#include "ui/live/stdio.h"

namespace veltra::cmd {

using Favorites = std::set<std::string>;
using Latencies = std::map<std::string, int64_t>;  // server id to milliseconds; absent: not measured

// How the table times servers: SweepRetry, or a stand-in in tests.
using SweepFn = std::function<probe::Results(std::span<const probe::Target>, const probe::BatchFn&)>;

// Where and how the table draws.
struct TableOutput {
  live::Output out;  // the rows and the live region
  ui::Caps caps;     // decides live or plain
  SweepFn sweep;
};
// Standard output as the process started with it, the terminal's current
// capabilities and the real probe.
TableOutput consoleTable();

// Sorted by location, then city (bytes); the input is left as it is.
std::vector<models::ServerInfo> orderServers(const std::vector<models::ServerInfo>& servers);

// Prints the table of `servers` in their order, each row prefixed with its
// 1-based number when `numbered`; returns the latencies it measured.
Latencies renderServerTable(const TableOutput& to, const std::vector<models::ServerInfo>& servers,
                            const Favorites& favorites, bool numbered);

std::string serverTableHeaderLine();
std::string serverRowLine(const Favorites& favorites, const Latencies& latencies, const models::ServerInfo& s);
// The first four cells padded to 9, 17, 16 and 12 terminal cells, then the
// fifth as it is.
std::string serverColumns(std::string_view country, std::string_view city, std::string_view load,
                          std::string_view latency, std::string_view id);
std::string formatLatency(const Latencies& latencies, const std::string& id);
// Ten cells: one "#" per full ten percent, "." for the rest.
std::string loadIndicator(int64_t percent);

// The plain timing step's outcome: a warning "unavailable" when nothing was
// measured, done with "measured/total" when some were, done when all were.
live::TaskOutcome latencySummary(const Latencies& latencies, const std::vector<std::string>& ids);

// The probe targets of the servers that have a public address.
std::vector<probe::Target> probeTargets(const std::vector<models::ServerInfo>& servers);
probe::Results pingWithRetryStream(std::span<const probe::Target> targets, const probe::BatchFn& on_batch);

}  // namespace veltra::cmd
