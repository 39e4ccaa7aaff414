// The server detail card: its rows, the latency and crypto values, the
// "you are on it" marker, its box, and closing itself off the list.
#include "ui/tui/servers/detail.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/server_testing.h"
#include "platform/cells/width.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using models::testing::Server;
using platform::cells::StripEscapes;
using testutil::ColourOn;
using testutil::TestUI;

struct DetailUI : TestUI {
  DetailUI() : TestUI(56, 24) {
    m.screen.current = &serversPane;
    m.list.detail = true;
  }
};

// A line of the card as drawn at every width from 56 on: two blanks of
// indent, the border, one blank of padding, 44 cells of text.
std::string Row(std::string_view text) { return "  \u2502 " + platform::cells::Pad(text, 44) + " \u2502"; }
std::string Edge(std::string_view left, std::string_view right) {
  std::string line = "  " + std::string(left);
  for (int i = 0; i < 46; ++i) line += "\u2500";
  return line + std::string(right);
}

std::vector<std::string> Card(model& m) {
  std::vector<std::string> out;
  for (const auto& l : splitLines(viewServerDetail(m))) out.push_back(StripEscapes(l));
  return out;
}

TEST(ServerDetailTest, TheCard) {
  DetailUI ui;
  auto s = Server("de-ber-01", {.location = "de", .city = "Berlin", .load = 0.57});
  s.ActivePeers = 42;
  s.PQEnabled = true;
  ui.m.list.servers = {s, Server("x1", {.location = "xanadu", .city = "Nowhere"})};
  ui.m.list.latency = {{"de-ber-01", 12}};
  ui.cfg.FavoriteServers = {"de-ber-01"};
  const std::vector<std::string> want = {
      "",
      Edge("\u256d", "\u256e"),
      Row("Server     Berlin"),
      Row("Country    Germany  DE"),
      Row("ID         de-ber-01"),
      Row("Load       ==..  56%"),
      Row("Latency    12 ms"),
      Row("Peers      42"),
      Row("Crypto     post-quantum (ML-KEM-1024)"),
      Row("Favourite  on"),
      Edge("\u2570", "\u256f"),
  };
  EXPECT_EQ(Card(ui.m), want);
  EXPECT_EQ(platform::cells::Width(Card(ui.m)[2]), 50) << "46 cells inside the border, two of indent";

  // The next server: a location that is not a country code; not a favourite.
  ui.m.list.cursor = 1;
  auto card = Card(ui.m);
  EXPECT_EQ(card[3], Row("Country    --  --"));
  EXPECT_EQ(card[6], Row("Latency    not measured \u2014 press p"));
  EXPECT_EQ(card[8], Row("Crypto     classical only"));
  EXPECT_EQ(card[9], Row("Favourite  off"));

  // Post-quantum and P2P fit on the Crypto line of the narrowest card.
  ui.m.list.servers[1].PQEnabled = ui.m.list.servers[1].P2PEnabled = true;
  card = Card(ui.m);
  ASSERT_EQ(card.size(), 11u);
  EXPECT_EQ(card[8], Row("Crypto     post-quantum (ML-KEM-1024) \u00B7 P2P"));
}

// The whole screen at every size from 56x16, with what makes the card
// taller (the marker, an ID that wraps) and what makes the body shorter
// (a notice): the card keeps its top and bottom border inside the body.
TEST(ServerDetailTest, TheCardKeepsItsFrameAtEverySize) {
  struct State {
    const char* what;
    bool here, longID, notice;
  } states[] = {
      {"plain", false, false, false},
      {"on it", true, false, false},
      {"a notice", false, false, true},
      {"on it with a notice", true, false, true},
      {"long id, on it, notice", true, true, true},
  };
  for (const int w : {56, 57, 60, 80}) {
    for (const int h : {16, 17, 18, 24}) {
      for (const auto& st : states) {
        SCOPED_TRACE(fmt::format("{} at {}x{}", st.what, w, h));
        TestUI ui(w, h);
        ui.m.screen.current = &serversPane;
        ui.m.screen.focus = contentFocus;
        ui.m.list.detail = true;
        auto s = Server(st.longID ? "de-ber-01-" + std::string(60, 'x') : "de-ber-01",
                        {.location = "de", .city = "Berlin", .load = 0.5});
        s.PQEnabled = s.P2PEnabled = true;
        ui.m.list.servers = {s};
        if (st.here) {
          ui.m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0", .server_id = s.ID};
          ui.m.tunnel.link.Up = true;
        }
        if (st.notice) ui.m.notice.text = "de-ber-01 added to favourites";
        std::vector<std::string> lines;
        for (const auto& l : splitLines(View(ui.m))) lines.push_back(StripEscapes(l));
        ASSERT_EQ(static_cast<int>(lines.size()), h);
        const int bodyEnd = 3 + bodyHeight(ui.m);
        int top = -1, bottom = -1;
        for (int i = 3; i < bodyEnd; ++i) {
          if (lines[i].starts_with("  \u256d")) top = i;
          if (lines[i].starts_with("  \u2570")) bottom = i;
        }
        ASSERT_GE(top, 3) << "top border";
        ASSERT_GT(bottom, top) << "bottom border";
        for (int i = top + 1; i < bottom; ++i) {
          EXPECT_TRUE(lines[i].starts_with("  \u2502 ") && lines[i].ends_with(" \u2502")) << lines[i];
        }
        EXPECT_NE(std::string::npos, lines[top + 1].find("Server")) << "the card starts with its first row";
      }
    }
  }
}

TEST(ServerDetailTest, LatencyAndCrypto) {
  ColourOn colour;
  DetailUI ui;
  struct {
    int64_t ms;
    std::string want;
  } cases[] = {{80, okStyle.Render("80 ms")},
               {81, warnStyle.Render("81 ms")},
               {200, warnStyle.Render("200 ms")},
               {201, errStyle.Render("201 ms")},
               {0, dimStyle.Render("not measured \u2014 press p")}};
  for (const auto& c : cases) {
    ui.m.list.latency["a"] = c.ms;
    EXPECT_EQ(detailLatency(ui.m, "a"), c.want) << c.ms;
  }
  ui.m.list.pinging = true;
  EXPECT_EQ(detailLatency(ui.m, "a"), dimStyle.Render("\u280B measuring"));

  auto s = Server("a", {.location = "DE", .city = "A"});
  s.P2PEnabled = true;
  EXPECT_EQ(detailCrypto(s), dimStyle.Render(warnStyle.Render("classical only") + " \u00B7 " + okStyle.Render("P2P")));
}

TEST(ServerDetailTest, MarkerWrapAndClosing) {
  DetailUI ui;
  const std::string id = "de-ber-01-" + std::string(30, 'x');  // 40 cells: wider than the 33 beside the label
  ui.m.list.servers = {Server(id, {.location = "DE", .city = "Berlin"})};
  ui.m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0", .server_id = ui.m.list.servers[0].ID};
  auto card = Card(ui.m);
  ASSERT_EQ(card.size(), 12u) << "the long id wraps inside the box, no marker while the link is down";
  EXPECT_EQ(card[5], Row(id));
  for (const auto& l : card) EXPECT_LE(platform::cells::Width(l), 50) << l;

  ui.m.tunnel.link.Up = true;
  card = Card(ui.m);
  ASSERT_EQ(card.size(), 14u);
  EXPECT_EQ(card[12], Row("\u25CF this is the server you are on"));

  // The filter leaves nothing selected: the card closes and the list shows.
  ui.m.list.filter.SetValue("zzz");
  card = Card(ui.m);
  EXPECT_FALSE(ui.m.list.detail);
  EXPECT_EQ(card.back(), "  nothing matches that filter");
}

}  // namespace
}  // namespace veltra::tui
