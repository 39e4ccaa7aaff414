/*
 * Builds the text of the server list for one frame. viewServers first settles whether there is a
 * list to show, then takes the derived list, maps servers to screen rows through Rows and renders
 * just the rows in the scroll window. The column header and the server rows both go through
 * serverColumns, which keeps them aligned. The cursor counts servers while the scroll offset
 * counts rows including headings, so one must be converted before it meets the other.
 */
#include "ui/tui/servers/view.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "core/text.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/servers/scope.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/session.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

std::string loadBar(int64_t percent) {
  // Compared before multiplying: a server may send any load.
  const int64_t n = percent <= 0 ? 0 : percent >= 100 ? 4 : percent * 4 / 100;
  // n is between 0 and 4 here, so neither count can go negative and wrap in the cast to size_t.
  // The division rounds down: 74 gives 296 / 100 = 2 and draws "==..".
  const std::string gauge = std::string(static_cast<size_t>(n), '=') + std::string(static_cast<size_t>(4 - n), '.');
  const style::Style& s = percent < 50 ? okStyle : percent < 80 ? warnStyle : errStyle;
  return s.Render(gauge);
}

std::string serverColumns(int width, std::string_view fav, std::string_view country, std::string_view city,
                          std::string_view load, std::string_view latency, std::string_view id) {
  // At width 80 the ID gets 80 - 47 = 33 cells. Below width 55 the minimum of 8 takes over and the
  // row stops shrinking with the window.
  const int idCells = std::max(kMinIDCells, width - kFixedRowCells);
  // The ID is the last column and runs to the window's edge: it is cut
  // with the mark but needs no blank after it.
  return "  " + pad(fav, kFavCells) + pad(country, kCountryCells) + pad(city, kCityCells) + pad(load, kLoadCells) +
         pad(latency, kPingCells) + padTo(clip(id, idCells), idCells);
}

std::string sectionLabel(std::string_view name, int count) {
  return dimStyle.Render(fmt::format("  {}  {}", core::AsciiUpper(name), count));
}

std::string serverHeader(const model& m) {
  return dimStyle.Render(serverColumns(m.screen.width, "", "CC", "CITY", "LOAD", "PING", "ID"));
}

std::string serverRow(const model& m, const std::unordered_set<std::string_view>& favourites, bool selected,
                      const models::ServerInfo& s) {
  const int64_t p = s.LoadPercent();
  const auto it = m.list.latency.find(s.ID);
  // A stored latency of 0 or less counts as not measured and gets the same dash as a server
  // without an entry.
  const std::string latency =
      it != m.list.latency.end() && it->second > 0 ? fmt::format("{} ms", it->second) : "\u2014";
  // The badges follow the ID so that a narrow column cuts them first: at width 61 its 14 cells
  // hold "de-ber-01 [PQ" and the mark.
  std::string id = s.ID;
  if (s.PQEnabled) id += " [PQ]";
  if (s.P2PEnabled) id += " [P2P]";
  const std::string row = serverColumns(m.screen.width, favourites.contains(s.ID) ? "*" : " ", s.CountryCode(), s.City,
                                        fmt::format("{} {}%", loadBar(p), p), latency, id);
  return rowRender(m, row, selected);
}

namespace {

std::string signedOutText(const model& m) {
  const std::string what =
      m.account.sessionDead ? "  Session expired \u2014 sign in again to list servers." : "  Sign in to list servers.";
  return "\n" + warnStyle.Render(what) + "\n\n" + dimStyle.Render("  press l to sign in, or run: veltra-vpn login");
}

std::string statusLine(const model& m, int count) {
  std::string s = fmt::format("{} servers", count);
  if (m.list.scope != 0) s += fmt::format("  \u00B7  {}", scopeLabel(m.list.scope));
  // filter below is only a view, so the text is held in a local until the line is built.
  const std::string value = m.list.filter.Value();
  const std::string_view filter = core::TrimSpace(value);
  if (!filter.empty()) s += "  \u00B7  filter " + core::Quote(filter);
  s += fmt::format("  \u00B7  sort {}", sortKey(m));
  if (m.list.pinging) s += "  \u00B7  " + spinnerFrame(m) + " measuring latency";
  return dimStyle.Render(s);
}

std::string emptyMessage(const model& m) {
  // The filter is tested first because it can empty a list in whatever scope is chosen.
  if (!core::TrimSpace(m.list.filter.Value()).empty()) return "  nothing matches that filter";
  if (m.list.scope == 1 && (m.run.cfg == nullptr || m.run.cfg->FavoriteServers.empty())) {
    return "  no favourites yet \u2014 press f on a server to star it";
  }
  if (m.list.scope == 1) return "  none of your favourites is online right now";
  if (m.list.scope == 2) return "  no P2P server is online right now";
  return "  no server in the fleet is online right now";
}

// The rows of the list: an optional RECENT heading, the recent servers, an
// ALL SERVERS heading when others follow, the others. Row i of the list
// is a heading (-1, -2) or the index of a server.
struct Rows {
  // With recent = 2 and servers = 8 there are 10 rows: row 0 is the RECENT heading, rows 1 and 2
  // are servers 0 and 1, row 3 is the ALL SERVERS heading and server 2 is in row 4. This holds
  // only if the recent servers come first in the list.
  int recent = 0, servers = 0;
  int count() const { return servers + (recent > 0 ? 1 : 0) + (recent > 0 && recent < servers ? 1 : 0); }
  int rowOf(int server) const { return server + (recent > 0 ? 1 : 0) + (recent > 0 && server >= recent ? 1 : 0); }
  int serverAt(int row) const {
    if (recent == 0) return row;
    if (row == 0) return -1;
    if (row <= recent) return row - 1;
    if (row == recent + 1) return -2;
    return row - 2;
  }
};

}  // namespace

std::string viewServers(model& m) {
  if (signedOut(m)) return signedOutText(m);
  if (m.list.loading && m.list.servers.empty())
    return "\n  " + dimStyle.Render(spinnerFrame(m) + " loading servers\u2026");
  if (m.list.err && m.list.servers.empty()) return "\n  " + errStyle.Render(m.list.err->Message());

  const auto list = derivedList(m);
  const int n = static_cast<int>(list.size());
  std::vector<std::string> out = {statusLine(m, n), serverHeader(m)};
  if (n == 0) {
    out.emplace_back();
    out.push_back(dimStyle.Render(emptyMessage(m)));
    return joinLines(out);
  }
  const Rows rows{recentCount(m, list), n};
  // A cursor outside the list falls back to row 0, so place is given a row that exists.
  const int selected = m.list.cursor >= 0 && m.list.cursor < n ? rows.rowOf(m.list.cursor) : 0;
  const int height = serverRows(m);
  const int first = m.list.scroll.place(rows.count(), selected, height);
  const int last = std::min(rows.count(), first + height);
  const auto favourites = favouriteSet(m);
  for (int r = first; r < last; ++r) {
    const int i = rows.serverAt(r);
    if (i == -1) {
      out.push_back(sectionLabel("recent", rows.recent));
    } else if (i == -2) {
      out.push_back(sectionLabel("all servers", n - rows.recent));
    } else {
      // Both heading values were taken by the branches above, so i is a real index and the cast
      // cannot wrap.
      out.push_back(serverRow(m, favourites, i == m.list.cursor, *list[static_cast<size_t>(i)]));
    }
  }
  return joinLines(out);
}

}  // namespace veltra::tui
