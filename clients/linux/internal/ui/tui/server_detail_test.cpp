// The server detail card: its rows, the latency and crypto values, the
// "you are on it" marker, its box, and closing itself off the list.
#include "ui/tui/server_detail.h"

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "ui/tui/layout.h"
#include "ui/tui/theme.h"
#include "ui/tui/tui_testing.h"
#include "ui/tui/views.h"

namespace veltra::tui {
namespace {

using platform::cells::StripEscapes;
using testutil::ColourOn;
using testutil::Server;
using testutil::TestUI;

struct DetailUI : TestUI {
  DetailUI() : TestUI(56, 24) {
    m.current = serversPane;
    m.detail = true;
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
  auto s = Server("de-ber-01", "de", "Berlin", 0.57);
  s.ActivePeers = 42;
  s.PQEnabled = true;
  ui.m.servers = {s, Server("x1", "xanadu", "Nowhere")};
  ui.m.latency = {{"de-ber-01", 12}};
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
      Row("Crypto     post-quantum key (ML-KEM-1024)"),
      Row("Favourite  on"),
      Edge("\u2570", "\u256f"),
  };
  EXPECT_EQ(Card(ui.m), want);
  EXPECT_EQ(platform::cells::Width(Card(ui.m)[2]), 50) << "46 cells inside the border, two of indent";

  // The next server: a location that is not a country code; not a favourite.
  ui.m.cursor = 1;
  auto card = Card(ui.m);
  EXPECT_EQ(card[3], Row("Country    --  --"));
  EXPECT_EQ(card[6], Row("Latency    not measured \u2014 press p"));
  EXPECT_EQ(card[8], Row("Crypto     classical only"));
  EXPECT_EQ(card[9], Row("Favourite  off"));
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
    ui.m.latency["a"] = c.ms;
    EXPECT_EQ(detailLatency(ui.m, "a"), c.want) << c.ms;
  }
  ui.m.pinging = true;
  EXPECT_EQ(detailLatency(ui.m, "a"), dimStyle.Render("\u280B measuring"));

  auto s = Server("a", "DE", "A");
  s.P2PEnabled = true;
  EXPECT_EQ(detailCrypto(s), dimStyle.Render(warnStyle.Render("classical only") + " \u00B7 " + okStyle.Render("P2P")));
}

TEST(ServerDetailTest, MarkerWrapAndClosing) {
  DetailUI ui;
  const std::string id = "de-ber-01-" + std::string(30, 'x');  // 40 cells: wider than the 33 beside the label
  ui.m.servers = {Server(id, "DE", "Berlin")};
  ui.m.pub = tunnel::PublicStatus{.interface = "veltravpn0", .server_id = ui.m.servers[0].ID};
  auto card = Card(ui.m);
  ASSERT_EQ(card.size(), 12u) << "the long id wraps inside the box, no marker while the link is down";
  EXPECT_EQ(card[5], Row(id));
  for (const auto& l : card) EXPECT_LE(platform::cells::Width(l), 50) << l;

  ui.m.link.Up = true;
  card = Card(ui.m);
  ASSERT_EQ(card.size(), 14u);
  EXPECT_EQ(card[12], Row("\u25CF this is the server you are on"));

  // The filter leaves nothing selected: the card closes and the list shows.
  ui.m.filter.SetValue("zzz");
  card = Card(ui.m);
  EXPECT_FALSE(ui.m.detail);
  EXPECT_EQ(card.back(), "  nothing matches that filter");
}

}  // namespace
}  // namespace veltra::tui
