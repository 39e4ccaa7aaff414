// The keys of the server list and of the detail card, sent through the
// key dispatch as the running program sends them.
#include <gtest/gtest.h>

#include "models/server_testing.h"
#include "platform/loop/key.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using LabelList = std::vector<std::string>;
using models::testing::Server;
using testutil::TestUI;

// Builds a key from its name. A name in the table gives that special key; any other gives a rune
// from its first byte, so "G" becomes the rune G. The name must not be empty, and only single
// ASCII characters come out right.
loop::Key K(std::string_view name) {
  static const std::map<std::string_view, loop::KeyType> named = {
      {"up", loop::KeyType::kUp},       {"down", loop::KeyType::kDown}, {"home", loop::KeyType::kHome},
      {"end", loop::KeyType::kEnd},     {"pgup", loop::KeyType::kPgUp}, {"pgdown", loop::KeyType::kPgDown},
      {"enter", loop::KeyType::kEnter}, {"esc", loop::KeyType::kEsc}};
  if (auto it = named.find(name); it != named.end()) return loop::Key{.type = it->second};
  return loop::Key{.type = loop::KeyType::kRune, .rune = static_cast<char32_t>(name[0])};
}

// A UI with n servers, s0 up to s(n-1), all in one country. The pane and the focus are set here
// because a press goes through the key dispatch, not straight to a handler.
struct ListUI : TestUI {
  explicit ListUI(int n = 6, int height = 24) : TestUI(80, height) {
    for (int i = 0; i < n; ++i) {
      auto s =
          Server("s" + std::to_string(i), {.location = "DE", .city = "City " + std::to_string(i), .load = i / 10.0});
      s.PublicIP = "127.0.0.1";
      m.list.servers.push_back(s);
    }
    m.screen.current = &serversPane;
    m.screen.focus = contentFocus;
  }
  // Gives the labels of what the key set off; an empty list means the key led to no command.
  LabelList Press(std::string_view key) { return Labels(K(key)); }
};

// Each case starts from its own row, so the order of the cases does not matter. With 30 rows the
// last index is 29 and a page is 5: "pgdown" from 27 would reach 32 and stops at 29, "pgup" from 3
// would reach -2 and stops at 0.
TEST(ServerKeysTest, CursorMoves) {
  ListUI ui(30, 12);  // 5 rows fit
  struct {
    std::string key;
    int from, to;
  } cases[] = {{"j", 0, 1},  {"down", 28, 29}, {"j", 29, 29},    {"up", 3, 2},       {"G", 4, 29},    {"end", 0, 29},
               {"g", 20, 0}, {"home", 9, 0},   {"pgdown", 0, 5}, {"pgdown", 27, 29}, {"pgup", 12, 7}, {"pgup", 3, 0}};
  for (const auto& c : cases) {
    ui.m.list.cursor = c.from;
    EXPECT_EQ(ui.Press(c.key), LabelList{}) << c.key;
    EXPECT_EQ(ui.m.list.cursor, c.to) << c.key << " from " << c.from;
  }
  // "k" on the first row hands the focus to the tabs.
  ui.m.list.cursor = 0;
  (void)ui.Press("k");
  EXPECT_EQ(ui.m.screen.focus, headerFocus);
  EXPECT_EQ(ui.m.list.cursor, 0);

  // A body of 3 lines: a page is one row.
  ListUI small(30, 8);
  (void)small.Press("pgdown");
  EXPECT_EQ(small.m.list.cursor, 1);

  // An empty list: the cursor stays at 0 and the card stays closed.
  ListUI none(0);
  (void)none.Press("G");
  EXPECT_EQ(none.m.list.cursor, 0);
  (void)none.Press("i");
  EXPECT_FALSE(none.m.list.detail);
  // With no row under the cursor the ID is an empty string.
  EXPECT_EQ(selectedServerID(none.m), "");
}

TEST(ServerKeysTest, SortScopeFavouriteAndPing) {
  ListUI ui;
  ui.m.list.cursor = 2;
  LabelList notices;
  for (int i = 0; i < 4; ++i) notices.push_back(ui.Press("o").at(0));
  // The orders start at country, index 0, so the first press reaches load and the fourth comes
  // back to country.
  EXPECT_EQ(notices, (LabelList{"notice:sorted by load", "notice:sorted by latency", "notice:sorted by name",
                                "notice:sorted by country"}));
  EXPECT_EQ(ui.m.list.sortIndex, 0);
  // The cursor began at 2: a new order puts it on the first row.
  EXPECT_EQ(ui.m.list.cursor, 0);
  notices.clear();
  for (int i = 0; i < 3; ++i) notices.push_back(ui.Press("F").at(0));
  EXPECT_EQ(notices,
            (LabelList{"notice:showing favourites only", "notice:showing P2P only", "notice:showing all servers"}));
  // Each change of order or scope saved once: 4 + 3 = 7.
  EXPECT_EQ(ui.saves, 7);

  ui.m.list.cursor = 1;
  // Order and scope are back where they started, so row 1 is s1 again.
  EXPECT_EQ(ui.Press("f"), (LabelList{"notice:s1 added to favourites", "syncSettings"}));
  EXPECT_EQ(ui.cfg.FavoriteServers, std::vector<std::string>{"s1"});

  EXPECT_EQ(ui.Press("p"), LabelList{"ping:1"});
  EXPECT_TRUE(ui.m.list.pinging);
  // The sweep flag is still set from the first press, so the second yields no command.
  EXPECT_EQ(ui.Press("p"), LabelList{}) << "a sweep already runs";

  EXPECT_EQ(ui.Press("/"), LabelList{});
  EXPECT_TRUE(ui.m.list.filtering);
}

TEST(ServerKeysTest, DetailCard) {
  ListUI ui;
  ui.m.list.cursor = 1;
  (void)ui.Press("i");
  ASSERT_TRUE(ui.m.list.detail);

  // "q" closes the card and does not quit.
  EXPECT_EQ(ui.Press("q"), LabelList{});
  EXPECT_FALSE(ui.m.list.detail);
  // The card is opened again on each pass, so each key is tried against an open card.
  for (const char* close : {"i", "esc"}) {
    (void)ui.Press("i");
    (void)ui.Press(close);
    EXPECT_FALSE(ui.m.list.detail) << close;
  }

  (void)ui.Press("i");
  (void)ui.Press("j");
  EXPECT_EQ(ui.m.list.cursor, 2) << "the card follows the cursor";
  // The favourite key acts on the row the cursor has just moved to, s2, not on s1, for which the
  // card was opened.
  EXPECT_EQ(ui.Press("f"), (LabelList{"notice:s2 added to favourites", "syncSettings"}));
  EXPECT_TRUE(ui.m.list.detail) << "the card stays open";
  ui.m.list.cursor = 0;
  (void)ui.Press("k");
  EXPECT_EQ(ui.m.list.cursor, 0);
  // In the plain list the same key on row 0 would move the focus to the header.
  EXPECT_EQ(ui.m.screen.focus, contentFocus) << "on the first server nothing happens";
  EXPECT_EQ(ui.Press("x"), LabelList{});
  EXPECT_EQ(ui.Press("2"), LabelList{}) << "no global key while the card is open";
  // Neither the unbound "x" nor the "2" may close the card; the "enter" below needs it still open.
  EXPECT_TRUE(ui.m.list.detail);

  (void)ui.Press("enter");
  EXPECT_FALSE(ui.m.list.detail) << "closed before connecting, whatever connect answers";
}

}  // namespace
}  // namespace veltra::tui
