// The Servers pane's body at fixed widths (colour off unless a test tells
// styles apart): the columns, the gauge, the sections, the status line, the
// empty and signed-out texts, scrolling, and records from a hostile or
// oversized server list.
#include "ui/tui/servers/view.h"

#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/server_testing.h"
#include "platform/cells/width.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using models::testing::Server;
using platform::cells::StripEscapes;
using testutil::ColourOn;
using testutil::TestUI;

std::vector<std::string> BodyLines(model& m) {
  std::vector<std::string> out;
  for (const auto& l : splitLines(viewServers(m))) out.push_back(StripEscapes(l));
  return out;
}

struct ServersUI : TestUI {
  explicit ServersUI(int width = 80, int height = 24) : TestUI(width, height) {
    m.screen.current = &serversPane;
    m.screen.focus = contentFocus;
  }
};

TEST(ServerViewTest, ColumnsFillTheWindow) {
  auto s = Server("de-ber-01", {.location = "de", .city = "Schwarzenbek an der Elbe", .load = 0.5});
  s.PQEnabled = s.P2PEnabled = true;
  for (const auto& [width, id] :
       std::vector<std::pair<int, std::string>>{{56, "de-ber-0\u2026"},       // the ID column at its smallest: 9 cells
                                                {61, "de-ber-01 [PQ\u2026"},  // the P2P badge goes first
                                                {120, "de-ber-01 [PQ] [P2P]"}}) {
    ServersUI ui(width, 24);
    ui.m.list.servers = {s, Server("fr-par-01", {.location = "fr", .city = "Paris"})};
    ui.m.list.latency = {{"de-ber-01", 12}};
    ui.cfg.FavoriteServers = {"de-ber-01"};
    ui.m.list.cursor = 1;  // the row drawn is not the selected one, so it is not padded to the width
    const auto lines = BodyLines(ui.m);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "    CC  CITY              LOAD        PING     ID" + std::string(width - 49, ' '));
    EXPECT_EQ(lines[2], "  * DE  Schwarzenbek an \u2026 ==.. 50%    12 ms    " + platform::cells::Pad(id, width - 47))
        << width;
    EXPECT_EQ(platform::cells::Width(lines[2]), width);
  }
}

// Every cell is cut to its column with "…" and a blank closes it, so no
// text runs into the next column, at every width from the narrowest.
TEST(ServerViewTest, CellsNeverRunIntoTheNextColumn) {
  struct Case {
    std::string city;
    int64_t ms;
    std::string cityCell, pingCell;
  } cases[] = {
      {"Frankfurt am Mai", 12, "Frankfurt am Mai  ", "12 ms    "},         // 16 cells: room to spare
      {"Frankfurt am Main", 12, "Frankfurt am Main ", "12 ms    "},        // 17 cells: exactly fits
      {"Frankfurt am Mainz", 12, "Frankfurt am Mai\u2026 ", "12 ms    "},  // 18 cells: one too many
      {"\u6771\u4eac\u90fd\u5343\u4ee3\u7530\u533a\u4e38\u306e\u5185", 12345678,
       "\u6771\u4eac\u90fd\u5343\u4ee3\u7530\u533a\u4e38\u2026 ", "1234567\u2026 "},  // wide characters
  };
  for (const int width : {56, 57, 80, 120}) {
    for (const auto& c : cases) {
      ServersUI ui(width, 24);
      ui.m.list.servers = {Server("de-fra-01", {.location = "de", .city = c.city, .load = 0.5}),
                           Server("b", {.location = "fr", .city = "B"})};
      ui.m.list.latency = {{"de-fra-01", c.ms}};
      ui.m.list.cursor = 1;
      const std::string row = BodyLines(ui.m)[2];
      SCOPED_TRACE(fmt::format("{} at {}", c.city, width));
      EXPECT_EQ(row.substr(8, c.cityCell.size()), c.cityCell);
      EXPECT_EQ(row.substr(8 + c.cityCell.size(), 12), "==.. 50%    ");
      EXPECT_EQ(row.substr(8 + c.cityCell.size() + 12, c.pingCell.size()), c.pingCell);
      EXPECT_EQ(platform::cells::Width(row), width);
    }
  }
}

TEST(ServerViewTest, LoadGauge) {
  ColourOn colour;
  struct {
    int64_t percent;
    std::string gauge;
    const style::Style& style;
  } cases[] = {{0, "....", okStyle},    {24, "....", okStyle},        {25, "=...", okStyle},   {49, "=...", okStyle},
               {50, "==..", warnStyle}, {74, "==..", warnStyle},      {75, "===.", warnStyle}, {79, "===.", warnStyle},
               {80, "===.", errStyle},  {99, "===.", errStyle},       {100, "====", errStyle}, {250, "====", errStyle},
               {-5, "....", okStyle},   {INT64_MAX, "====", errStyle}};
  for (const auto& c : cases) EXPECT_EQ(loadBar(c.percent), c.style.Render(c.gauge)) << c.percent;

  // The percentage is truncated, never rounded.
  ServersUI ui;
  ui.m.list.servers = {Server("a", {.location = "DE", .city = "A", .load = 0.999}),
                       Server("b", {.location = "DE", .city = "B", .load = 0.57}),
                       Server("c", {.location = "DE", .city = "C", .load = 0.5})};
  const auto lines = BodyLines(ui.m);
  EXPECT_EQ(lines[2].substr(26, 12), "===. 99%    ");
  EXPECT_EQ(lines[3].substr(26, 12), "==.. 56%    ");
  EXPECT_EQ(lines[4].substr(26, 12), "==.. 50%    ");
}

TEST(ServerViewTest, StatusLineAndPing) {
  ServersUI ui;
  ui.m.list.servers = {Server("a", {.location = "DE", .city = "Berlin"}),
                       Server("b", {.location = "DE", .city = "Bonn"}),
                       Server("c", {.location = "FR", .city = "Paris"})};
  ui.m.list.latency = {{"a", 0}, {"b", 7}};
  EXPECT_EQ(BodyLines(ui.m)[0], "3 servers  \u00B7  sort country");
  EXPECT_EQ(BodyLines(ui.m)[2].substr(38, 4), "\u2014 ") << "latency 0 is not measured";
  EXPECT_EQ(BodyLines(ui.m)[3].substr(38, 9), "7 ms     ");

  ui.m.list.scope = 2;
  ui.m.list.sortIndex = 2;
  ui.m.list.pinging = true;
  ui.m.screen.frame = 11;
  ui.m.list.filter.SetValue(" \"B\\\" ");
  EXPECT_EQ(BodyLines(ui.m)[0],
            "0 servers  \u00B7  P2P only  \u00B7  filter \"\\\"B\\\\\\\"\"  \u00B7  sort latency  \u00B7  \u2819 "
            "measuring latency");
}

TEST(ServerViewTest, SectionsAndScrolling) {
  ServersUI ui(80, 12);  // 7 body lines: 5 rows under the status line and header
  for (int i = 0; i < 8; ++i)
    ui.m.list.servers.push_back(Server(fmt::format("s{}", i), {.location = "DE", .city = fmt::format("City {}", i)}));

  auto rows = [&] {
    auto l = BodyLines(ui.m);
    return std::vector<std::string>(l.begin() + 2, l.end());
  };
  EXPECT_EQ(rows()[0].substr(0, 14), "    DE  City 0") << "no recent servers, no headings";

  ui.cfg.RecentServers = {"s3", "s1"};
  auto r = rows();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], "  RECENT  2");
  EXPECT_EQ(r[1].substr(0, 14), "    DE  City 3");
  EXPECT_EQ(r[3], "  ALL SERVERS  6");

  // Down to the last server and back: the first server on the first line,
  // its heading out of view.
  ui.m.list.cursor = 7;
  EXPECT_EQ(rows()[4].substr(0, 14), "    DE  City 7");
  ui.m.list.cursor = 0;
  EXPECT_EQ(rows()[0].substr(0, 14), "    DE  City 3");
  EXPECT_EQ(ui.m.list.scroll.offset, 1);

  // Every listed server recent: one heading only; all rows fit: offset 0.
  ui.cfg.RecentServers = {"s0", "s1", "s2"};
  ui.m.list.filter.SetValue("city 1");
  r = rows();
  EXPECT_EQ(r[0], "  RECENT  1");
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(ui.m.list.scroll.offset, 0);
}

TEST(ServerViewTest, TextsInPlaceOfTheList) {
  const std::string signIn = "  press l to sign in, or run: veltra-vpn login";
  struct Case {
    const char* name;
    std::function<void(ServersUI&)> set;
    std::vector<std::string> want;
  } texts[] = {
      {"no token file", [](ServersUI& u) { u.tokens = false; }, {"", "  Sign in to list servers.", "", signIn}},
      {"expired, token file gone too",
       [](ServersUI& u) {
         u.tokens = false;
         u.m.account.sessionDead = true;
       },
       {"", "  Session expired \u2014 sign in again to list servers.", "", signIn}},
      {"loading", [](ServersUI& u) { u.m.list.loading = true; }, {"", "  \u280B loading servers\u2026"}},
      {"failed",
       [](ServersUI& u) { u.m.list.err = core::Error("request failed: timeout"); },
       {"", "  request failed: timeout"}},
  };
  for (const auto& c : texts) {
    ServersUI ui;
    c.set(ui);
    EXPECT_EQ(BodyLines(ui.m), c.want) << c.name;
  }

  // An empty list: status line, header, a blank line and why it is empty.
  struct Empty {
    int scope;
    std::string filter;
    std::vector<std::string> favourites;
    std::string want;
  } empties[] = {
      {0, "", {}, "  no server in the fleet is online right now"},
      {1, " x ", {}, "  nothing matches that filter"},
      {1, "", {}, "  no favourites yet \u2014 press f on a server to star it"},
      {1, "", {"b"}, "  none of your favourites is online right now"},
      {2, "", {}, "  no P2P server is online right now"},
  };
  for (const auto& c : empties) {
    ServersUI ui;
    ui.m.list.servers = {Server("a", {.location = "DE", .city = "A"}), Server("b", {.location = "DE", .city = "B"})};
    ui.m.list.servers[1].Online = false;
    if (c.scope == 0) ui.m.list.servers[0].Online = false;
    ui.m.list.scope = c.scope;
    ui.m.list.filter.SetValue(c.filter);
    ui.cfg.FavoriteServers = c.favourites;
    const auto got = BodyLines(ui.m);
    ASSERT_EQ(got.size(), 4u) << c.want;
    EXPECT_TRUE(got[0].starts_with("0 servers")) << got[0];
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], c.want);
  }

  // A refresh under way keeps the list on screen.
  ServersUI ui;
  ui.m.list.servers = {Server("a", {.location = "DE", .city = "Aachen"})};
  ui.m.list.loading = true;
  EXPECT_EQ(BodyLines(ui.m)[0], "1 servers  \u00B7  sort country");
}

// Records as a hostile or broken service might send them, through the
// same cleaning as a fetch: the frame keeps its size and width, and no
// byte of theirs can start an escape sequence.
TEST(ServerViewTest, HostileRecordsStayInTheFrame) {
  std::vector<models::ServerInfo> list = {
      Server("", {.location = "", .city = "", .load = -3.5}),
      Server("\x1b]52;c;aGk=\x07id", {.location = "\x1b[", .city = "\x1b[2J\x1b[HCity\r\nnext\tcol", .load = 1e300}),
      Server(std::string(500, 'x'), {.location = "de", .city = std::string(500, 'y'), .load = 7.5}),
      Server(
          "\u6771\u4eac-01",
          {.location = "\u65e5", .city = "\u6771\u4eac\u6771\u4eac\u6771\u4eac\u6771\u4eac\u6771\u4eac", .load = 0.4}),
      Server("dup", {.location = "FR", .city = "One", .load = 0.1}),
      Server("dup", {.location = "FR", .city = "Two", .load = 0.2}),
  };
  list[0].Load = std::nan("");
  for (int i = 0; i < 5000; ++i)
    list.push_back(Server(fmt::format("bulk-{}", i), {.location = "SE", .city = "Bulk", .load = i / 5000.0}));
  for (auto& s : list) cleanRecord(s);
  for (int width : {56, 80, 200}) {
    ServersUI ui(width, 20);
    ui.m.list.servers = list;
    ui.cfg.FavoriteServers = {"dup"};
    ui.m.list.sortIndex = 1;
    for (int cursor : {0, 3, 4, 5004}) {
      ui.m.list.cursor = cursor;
      const std::string screen = View(ui.m);
      const auto lines = splitLines(screen);
      EXPECT_EQ(static_cast<int>(lines.size()), 20);
      for (const auto& l : lines) EXPECT_LE(visibleWidth(l), width) << l;
      const std::string plain = StripEscapes(screen);
      for (char c : plain) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    }
  }
  ServersUI ui;
  ui.m.list.servers = list;
  ui.cfg.FavoriteServers = {"dup"};
  ui.m.list.filter.SetValue("dup");
  const auto rows = BodyLines(ui.m);
  EXPECT_EQ(rows[0], "2 servers  \u00B7  filter \"dup\"  \u00B7  sort country");
  EXPECT_EQ(rows[2].substr(0, 4), "  * ");
  EXPECT_EQ(rows[3].substr(0, 4), "  * ");
}

}  // namespace
}  // namespace veltra::tui
