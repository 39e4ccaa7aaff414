// The Servers pane's body: a sign-in text, the loading line or the fetch
// error while there is nothing to list, else a status line, the column
// header and the derived list (servers.h), a RECENT section first when
// recent servers are in it, scrolled so the cursor row is always shown.
//
//   "4 servers  ·  sort country"
//   "    CC  CITY              LOAD        PING     ID"
//   "  * DE  Berlin            ==.. 50%    12 ms    de-ber-01 [PQ]"
//
// Only the rows in the window are drawn, so a fleet of thousands costs
// what a screenful costs.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "models/server.h"

namespace veltra::tui {

struct model;

// The pane's body, scrolled to the cursor row (the only thing it changes).
std::string viewServers(model& m);

// Columns of a row after its two-blank margin; the ID column takes the
// rest of the window, at least 8 cells.
inline constexpr int kFavCells = 2, kCountryCells = 4, kCityCells = 18, kLoadCells = 12, kPingCells = 9;
inline constexpr int kFixedRowCells = 2 + kFavCells + kCountryCells + kCityCells + kLoadCells + kPingCells;
inline constexpr int kMinIDCells = 8;

// The four-cell load gauge, "==.." for 50 %: okStyle below 50, warnStyle
// below 80, else errStyle. A negative percentage draws as 0.
std::string loadBar(int64_t percent);

// The margin and the six cells, each a pad of its column for the width;
// the ID, last, is cut to its column with the mark and no closing blank.
std::string serverColumns(int width, std::string_view fav, std::string_view country, std::string_view city,
                          std::string_view load, std::string_view latency, std::string_view id);
std::string sectionLabel(std::string_view name, int count);
std::string serverHeader(const model& m);
std::string serverRow(const model& m, const std::unordered_set<std::string_view>& favourites, bool selected,
                      const models::ServerInfo& s);

}  // namespace veltra::tui
