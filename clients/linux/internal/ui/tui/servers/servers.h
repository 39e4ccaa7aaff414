// The server list as the Servers pane shows it. It is never stored: every
// key press and every redraw derives it afresh from the fetched servers,
// the settings (favourites, recent servers), the latencies, the scope, the
// sort key and the filter text, so it always shows the current state. The
// cursor is an index into it.
//
//   auto list = derivedList(m);            // pointers into m.list.servers, valid until they change
//   std::string id = cursorServerID(m);    // "" off the list
//
// Offline servers never appear. The recently used servers that pass the
// scope and the filter open the list in the order of the recent list, the
// sort key orders the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/server.h"

namespace veltra::tui {

struct model;

// The weight of an unmeasured server under the latency sort: after every
// measured one.
inline constexpr int64_t kUnmeasuredLatency = int64_t{1} << 40;

// The favourite ids of the settings.
std::unordered_set<std::string_view> favouriteSet(const model& m);
// The current sort key: "country", "load", "latency" or "name".
std::string_view sortKey(const model& m);
// The measured latency of the server, or kUnmeasuredLatency.
int64_t latencyOrder(const model& m, const std::string& id);

// The list in show order, as pointers into m.list.servers.
std::vector<const models::ServerInfo*> derivedList(const model& m);
// The same list as copies of the records.
std::vector<models::ServerInfo> filteredServers(const model& m);
// The list with the servers named in `recent` moved to the front in the
// order of `recent` (an id named twice counts at its last place); the rest
// keep their order.
std::vector<const models::ServerInfo*> hoistRecent(std::vector<const models::ServerInfo*> list,
                                                   const std::vector<std::string>& recent);
// How many rows at the top of the derived list are recent servers.
int recentCount(const model& m);
int recentCount(const model& m, const std::vector<const models::ServerInfo*>& list);

// The server under the cursor; none off the list.
std::optional<models::ServerInfo> selectedServer(const model& m);
// The id under the cursor; "" off the list.
std::string cursorServerID(const model& m);

// Keeps the list cursor inside the derived list; called after every cursor
// move, after a list arrives, after a resize and when the filter closes.
void clampCursor(model& m);
// The list rows that fit in the body below the status line and the
// column header; at least 1.
int serverRows(const model& m);

}  // namespace veltra::tui
