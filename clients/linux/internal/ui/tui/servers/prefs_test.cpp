// Scope, sort and favourites: what each change saves, the notice it gives,
// the account push of the favourites, and a failed save.
#include "ui/tui/servers/prefs.h"

#include <gtest/gtest.h>

#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using Labels = std::vector<std::string>;
using testutil::TestUI;

TEST(ServerPrefsTest, ScopeAndSortSaveAndTell) {
  TestUI ui;
  // A cursor away from the first row makes the reset visible.
  ui.m.list.cursor = 3;
  EXPECT_EQ(loop::Labels(setScope(ui.m, 1)), Labels{"notice:showing favourites only"});
  EXPECT_EQ(ui.m.list.cursor, 0);
  EXPECT_EQ(ui.saved.ServerFilter, "favourites");
  EXPECT_EQ(loop::Labels(setScope(ui.m, 2)), Labels{"notice:showing P2P only"});
  EXPECT_EQ(ui.saved.ServerFilter, "p2p");

  // The cursor is moved again because setScope has already put it at 0. The index 6 modulo the
  // four keys is 2, latency.
  ui.m.list.cursor = 3;
  EXPECT_EQ(loop::Labels(setSort(ui.m, 6)), Labels{"notice:sorted by latency"});
  EXPECT_EQ(ui.m.list.sortIndex, 2);
  EXPECT_EQ(ui.m.list.cursor, 0);
  EXPECT_EQ(ui.saved.ServerSort, "latency");
  // Two scope changes and one sort change, each saved once.
  EXPECT_EQ(ui.saves, 3);
}

TEST(ServerPrefsTest, FavouritesToggleAndPush) {
  TestUI ui;
  // An empty id returns an empty command before the save is reached, so the save counter stays at
  // 0.
  EXPECT_FALSE(toggleFavourite(ui.m, "")) << "no server selected";
  EXPECT_EQ(ui.saves, 0);

  // Added at the end; the notice and the push in one batch.
  ui.cfg.FavoriteServers = {"a"};
  loop::Cmd c = toggleFavourite(ui.m, "b");
  EXPECT_EQ(loop::Labels(c), (Labels{"notice:b added to favourites", "syncSettings"}));
  EXPECT_EQ(ui.saved.FavoriteServers, (std::vector<std::string>{"a", "b"}));

  // Every occurrence goes.
  ui.cfg.FavoriteServers = {"a", "b", "a"};
  // std::remove gathers the ids to keep at the front and the erase drops the tail, so one toggle
  // turns a, b, a into b.
  EXPECT_EQ(loop::Labels(toggleFavourite(ui.m, "a")), (Labels{"notice:a removed from favourites", "syncSettings"}));
  EXPECT_EQ(ui.cfg.FavoriteServers, std::vector<std::string>{"b"});

  // Signed out: saved locally, the account is not told.
  ui.tokens = false;
  // The config still changes; only the push is absent from the labels.
  EXPECT_EQ(loop::Labels(toggleFavourite(ui.m, "b")), Labels{"notice:b removed from favourites"});
  EXPECT_TRUE(ui.cfg.FavoriteServers.empty());
}

// All three functions write to memory before they save, so the new value outlives the error.
TEST(ServerPrefsTest, AFailedSaveKeepsTheChangeAndSaysSo) {
  TestUI ui;
  ui.saveErr = core::Error("write config file: no space left on device");
  EXPECT_EQ(loop::Labels(toggleFavourite(ui.m, "a")),
            Labels{"notice:save favourites: write config file: no space left on device"})
      << "an error notice and no push";
  EXPECT_EQ(ui.cfg.FavoriteServers, std::vector<std::string>{"a"});
  EXPECT_EQ(loop::Labels(setScope(ui.m, 1)),
            Labels{"notice:save server filter: write config file: no space left on device"});
  EXPECT_EQ(ui.m.list.scope, 1);
  EXPECT_EQ(loop::Labels(setSort(ui.m, 1)),
            Labels{"notice:save server sort: write config file: no space left on device"});
  EXPECT_EQ(ui.m.list.sortIndex, 1);

  // Runs the command to look at the message itself, since the label shows the notice's text but
  // not its level. The save error is still set, so adding b fails as well.
  const loop::Msg msg = toggleFavourite(ui.m, "b").Run();
  ASSERT_TRUE(msg.Is<noticeMsg>());
  EXPECT_EQ(msg.As<noticeMsg>()->level, noticeLevel::error);
}

}  // namespace
}  // namespace veltra::tui
