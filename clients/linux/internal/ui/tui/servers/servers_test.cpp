// The derived server list: scope, filter, sort and the recent servers
// together, over one small fleet, and the cursor kept inside it.
#include "ui/tui/servers/servers.h"

#include <gtest/gtest.h>

#include "models/server_testing.h"
#include "ui/tui/app/start.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/servers/scope.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using models::testing::Server;
using testutil::TestUI;

// In the API's order. One server is offline; one has its country in small
// letters; one is not in France but its id holds "fra".
std::vector<models::ServerInfo> Fleet() {
  // The order of the fleet matters, as ties are expected to keep it. Stockholm has the lowest load
  // and P2P on, so it would head the load sort if the online check were missing.
  auto ber = Server("de-ber-01", {.location = "DE", .city = "Berlin", .load = 0.50});
  ber.P2PEnabled = true;
  auto par = Server("fr-par-01", {.location = "FR", .city = "Paris", .load = 0.70});
  par.P2PEnabled = true;
  auto sto = Server("se-sto-01", {.location = "SE", .city = "Stockholm", .load = 0.05});
  sto.Online = false;
  sto.P2PEnabled = true;
  return {ber,
          Server("de-fra-01", {.location = "DE", .city = "Frankfurt", .load = 0.20}),
          par,
          Server("ch-zrh-01", {.location = "CH", .city = "Zurich", .load = 0.10}),
          sto,
          Server("lc-mun-01", {.location = "de", .city = "Munich", .load = 0.30}),
          Server("xx-fra-9", {.location = "US", .city = "Ashburn", .load = 0.90})};
}

std::vector<std::string> IDs(const model& m) {
  std::vector<std::string> out;
  for (const auto& s : filteredServers(m)) out.push_back(s.ID);
  return out;
}

TEST(ServerListTest, ScopeFilterSortAndRecent) {
  // Fields left out of a case mean all servers, no filter, the country sort and no recent rows, so
  // a case names only what it varies.
  struct Case {
    const char* name;
    int scope = 0;
    std::string filter;
    // An index into sortKeys: 0 country, 1 load, 2 latency, 3 name.
    int sort = 0;
    // Ids without a server, such as gone-01 and nope, add no row: the list is built from the
    // servers, and these ids only select or order them.
    std::vector<std::string> favourites, recent;
    // In the latency case de-ber-01 weighs 10 and comes first, then fr-par-01 and xx-fra-9 tie at
    // 30. The 0 of ch-zrh-01 weighs as much as no entry, so it stays between de-fra-01 and
    // lc-mun-01 as in the fleet.
    std::map<std::string, int64_t> latency;
    // Under the country sort lc-mun-01 comes last, because the small "de" of its location sorts
    // after the capitals of the others. The filter "de" still finds it beside the "DE" servers,
    // since matching folds case and sorting does not.
    std::vector<std::string> want;
    // Counts only the rows that are shown. The load case names four recent ids, but one is unknown
    // and one is offline, which leaves 2.
    int recentRows = 0;
  } cases[] = {
      {.name = "country, then city; capitals first; offline hidden",
       .want = {"ch-zrh-01", "de-ber-01", "de-fra-01", "fr-par-01", "xx-fra-9", "lc-mun-01"}},
      {.name = "filter trimmed and folded: city or id", .filter = "  FRA ", .want = {"de-fra-01", "xx-fra-9"}},
      {.name = "filter on the location", .filter = "de", .want = {"de-ber-01", "de-fra-01", "lc-mun-01"}},
      {.name = "offline server hidden from a filter", .filter = "sto", .want = {}},
      {.name = "favourites, an offline one hidden",
       .scope = 1,
       .favourites = {"fr-par-01", "se-sto-01", "ch-zrh-01", "gone-01"},
       .want = {"ch-zrh-01", "fr-par-01"}},
      {.name = "favourites with none", .scope = 1, .want = {}},
      {.name = "P2P by load", .scope = 2, .sort = 1, .want = {"de-ber-01", "fr-par-01"}},
      {.name = "load",
       .sort = 1,
       .want = {"ch-zrh-01", "de-fra-01", "lc-mun-01", "de-ber-01", "fr-par-01", "xx-fra-9"}},
      {.name = "name",
       .sort = 3,
       .want = {"xx-fra-9", "de-ber-01", "de-fra-01", "lc-mun-01", "fr-par-01", "ch-zrh-01"}},
      {.name = "latency: 0 counts as unmeasured; ties keep the received order",
       .sort = 2,
       .latency = {{"fr-par-01", 30}, {"ch-zrh-01", 0}, {"de-ber-01", 10}, {"xx-fra-9", 30}},
       .want = {"de-ber-01", "fr-par-01", "xx-fra-9", "de-fra-01", "ch-zrh-01", "lc-mun-01"}},
      {.name = "recent first in their order whatever the sort; unknown and offline ids ignored",
       .sort = 1,
       .recent = {"fr-par-01", "nope", "se-sto-01", "de-ber-01"},
       .want = {"fr-par-01", "de-ber-01", "ch-zrh-01", "de-fra-01", "lc-mun-01", "xx-fra-9"},
       .recentRows = 2},
      {.name = "a filter hides a recent one",
       .filter = "zur",
       .recent = {"fr-par-01", "ch-zrh-01"},
       .want = {"ch-zrh-01"},
       .recentRows = 1},
      {.name = "an id named twice keeps its last place",
       .filter = "r",
       .recent = {"ch-zrh-01", "fr-par-01", "ch-zrh-01"},
       .want = {"fr-par-01", "ch-zrh-01", "de-ber-01", "de-fra-01", "xx-fra-9"},
       .recentRows = 2},
  };
  for (const auto& c : cases) {
    // A new UI for each case keeps the settings of one from reaching the next.
    TestUI ui;
    ui.m.list.servers = Fleet();
    ui.m.list.scope = c.scope;
    ui.m.list.filter.SetValue(c.filter);
    ui.m.list.sortIndex = c.sort;
    ui.cfg.FavoriteServers = c.favourites;
    ui.cfg.RecentServers = c.recent;
    ui.m.list.latency = c.latency;
    EXPECT_EQ(IDs(ui.m), c.want) << c.name;
    EXPECT_EQ(recentCount(ui.m), c.recentRows) << c.name;
  }
}

TEST(ServerListTest, HoistRecentKeepsTheRestInOrder) {
  // The worked example: recent b then a over the sorted a, c, b.
  const auto a = Server("a", {.location = "DE", .city = "A"}), b = Server("b", {.location = "DE", .city = "B"}),
             c = Server("c", {.location = "DE", .city = "C"});
  // The result holds pointers to the three locals above. b and a follow the recent list, not the
  // order they had in the input, and c is what remains.
  const auto got = hoistRecent({&a, &c, &b}, {"b", "a"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]->ID, "b");
  EXPECT_EQ(got[1]->ID, "a");
  EXPECT_EQ(got[2]->ID, "c");
  // An empty recent list takes the early return, which hands the list back as it came.
  EXPECT_EQ(hoistRecent({&a, &c}, {}).size(), 2u);
}

TEST(ServerListTest, KeysOfTheSettings) {
  struct {
    std::string key;
    int scope;
  } scopes[] = {{"FAVOURITES", 1}, {"  favorites ", 1}, {"p2p", 2}, {"p2p-only", 0}, {"", 0}, {"all", 0}};
  // The whole key has to match: "p2p-only" begins with a key but is none, so it gives 0.
  for (const auto& c : scopes) EXPECT_EQ(scopeFromKey(c.key), c.scope) << c.key;
  EXPECT_EQ(sortIndexFor("Latency"), 2);
  EXPECT_EQ(sortIndexFor("ping"), 0);
  // Keys wrap and labels do not. 4 % 3 is 1, favourites, but 7 takes the default label although 7
  // % 3 is 1 too.
  EXPECT_EQ(scopeKey(4), "favourites");
  EXPECT_EQ(scopeLabel(7), "all servers");
  // One step before the first key is the last: (-1 + 4) % 4 = 3.
  EXPECT_EQ(sortKeyAt(-1), "name");

  config::Config cfg = config::DefaultConfig();
  cfg.ServerSort = "Latency";
  cfg.ServerFilter = " P2P";
  // The model takes its scope and sort from the config when it is made, so the capital letter and
  // the leading space have to be absorbed on that path.
  model m = newModel(nullptr, &cfg, "");
  EXPECT_EQ(sortKey(m), "latency");
  EXPECT_EQ(m.list.scope, 2);
}

TEST(ServerListTest, CursorAndSelection) {
  TestUI ui;
  ui.m.list.servers = Fleet();
  ui.m.list.cursor = 40;
  clampCursor(ui.m);
  // Six of the seven servers are online, so 40 is brought back to the last row, 5.
  EXPECT_EQ(ui.m.list.cursor, 5);
  EXPECT_EQ(selectedServerID(ui.m), "") << "only on the Servers pane";
  // Only the pane on screen changes here; the same cursor now gives an id, that of the last server
  // under the country sort.
  ui.m.screen.current = &serversPane;
  EXPECT_EQ(selectedServerID(ui.m), "lc-mun-01");

  ui.m.list.filter.SetValue("nothing like it");
  clampCursor(ui.m);
  // With no rows the cursor rests at 0, which is itself off the empty list, so the selection has
  // to be none and not the first row.
  EXPECT_EQ(ui.m.list.cursor, 0);
  EXPECT_EQ(selectedServerID(ui.m), "");
  EXPECT_FALSE(selectedServer(ui.m));

  ui.Resize(80, 7);  // a body of 2 lines
  EXPECT_EQ(serverRows(ui.m), 1);
}

}  // namespace
}  // namespace veltra::tui
