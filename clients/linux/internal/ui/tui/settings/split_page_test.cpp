// The split-tunnel page: adding and removing with their notices, saves and
// account pushes, the launch hint, the add mode's search over the index,
// and an index full of hostile names.
#include "ui/tui/settings/split_page.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "testing/support/support.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/app/home.h"
#include "ui/tui/app/keys.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/layout.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using Labels = std::vector<std::string>;
using Apps = std::vector<std::string>;
using testutil::Key;
using testutil::TestUI;

// Finds the notice in a lone command or among the direct children of a batch, and runs it to read
// the level from its message. A command without a notice fails the test.
noticeLevel levelOf(const loop::Cmd& c) {
  for (const auto& child : c.kind() == loop::Cmd::Kind::kBatch ? c.Children() : std::vector<loop::Cmd>{c}) {
    if (child.Label().starts_with("notice:")) return child.Run().As<noticeMsg>()->level;
  }
  ADD_FAILURE() << "no notice";
  return noticeLevel::info;
}

void press(TestUI& ui, std::string_view name) { (void)ui.Send(Key(name)); }
// Returns the command of the last key only; those of the earlier keys are dropped.
loop::Cmd type(TestUI& ui, std::string_view text) {
  loop::Cmd last;
  testutil::Type(text, [&](const loop::Key& k) { last = ui.Send(k); });
  return last;
}

std::string screen(TestUI& ui) { return platform::cells::StripEscapes(View(ui.m)); }

apps::Entry app(std::string name, std::string command, apps::Kind kind = apps::Kind::kDesktop) {
  return apps::Entry{std::move(name), std::move(command), kind};
}

TEST(SplitPageTest, AddValidatesRefusesDuplicatesAndTellsHowToLaunch) {
  // The cases run in order on one model, so `after` is the list built up by all the cases so far.
  struct Case {
    std::string typed;
    std::string notice;
    noticeLevel level;
    Apps after;
  };
  const std::string invalid =
      "notice:invalid app \"curl;rm\": a command, a path, or a command with plain arguments (e.g. firefox, "
      "/opt/tool/bin/tool, flatpak run org.x.Y)";
  const Case cases[] = {
      {"firefox",
       "notice:firefox added \u2014 launch it with: veltra-vpn split run firefox",
       noticeLevel::success,
       {"firefox"}},
      {"firefox", "notice:firefox is already in the split tunnel", noticeLevel::info, {"firefox"}},
      {"  flatpak   run\torg.x.Y  ",
       "notice:flatpak run org.x.Y added \u2014 launch it with: veltra-vpn split run flatpak run org.x.Y",
       noticeLevel::success,
       {"firefox", "flatpak run org.x.Y"}},
      {"curl;rm", invalid, noticeLevel::error, {"firefox", "flatpak run org.x.Y"}},
      {std::string(257, 'a'),
       "notice:app entry is too long: 257 characters, 256 max",
       noticeLevel::error,
       {"firefox", "flatpak run org.x.Y"}},
  };
  TestUI ui;
  ui.m.run.helper = {};  // no helper installed: no prefix
  int saves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const loop::Cmd cmd = addSplitApp(ui.m, c.typed);
    // The list starts empty and each addition is saved once, so its size equals `saves` until this
    // call adds something: after the first case it is 1 against 0. A refused or duplicate entry
    // leaves them equal.
    const bool added = ui.cfg.SplitTunnelApps.size() != static_cast<size_t>(saves);
    Labels want = {c.notice};
    // The push is expected only together with an addition, and after the notice.
    if (added) want.push_back("syncSettings");
    EXPECT_EQ(loop::Labels(cmd), want);
    EXPECT_EQ(levelOf(cmd), c.level);
    EXPECT_EQ(ui.cfg.SplitTunnelApps, c.after);
    if (added) ++saves;
    EXPECT_EQ(ui.saves, saves) << "only a change is saved";
  }
  EXPECT_EQ(ui.saved.SplitTunnelApps, (Apps{"firefox", "flatpak run org.x.Y"}));
  EXPECT_FALSE(addSplitApp(ui.m, " \t ")) << "blank text does nothing";

  // With a helper the hint starts with its prefix; while connected it asks
  // for a reconnect at info level.
  ui.m.run.helper = privilege::Helper{"sudo", "/usr/bin/sudo"};
  ui.m.tunnel.link.Up = true;
  // The link being up is enough for the reconnect advice, which is appended after the launch hint.
  const loop::Cmd c = addSplitApp(ui.m, "steam");
  EXPECT_EQ(
      loop::Labels(c),
      (Labels{"notice:steam added \u2014 launch it with: sudo veltra-vpn split run steam \u2014 reconnect to apply",
              "syncSettings"}));
  EXPECT_EQ(levelOf(c), noticeLevel::info);
}

TEST(SplitPageTest, RemoveDropsEveryCopyAndSaysSoWhenThereIsNone) {
  TestUI ui;
  ui.cfg.SplitTunnelApps = {"a", "b", "a"};
  // The cursor is on the second "a". Both copies go, one row is left, and index 2 has to be
  // clamped to 0.
  ui.m.settings.split.cursor = 2;
  EXPECT_EQ(loop::Labels(removeSplitApp(ui.m, "a")),
            (Labels{"notice:a removed from the split tunnel", "syncSettings"}));
  EXPECT_EQ(ui.cfg.SplitTunnelApps, Apps{"b"});
  EXPECT_EQ(ui.m.settings.split.cursor, 0) << "the cursor follows the shorter list";

  // Not in the list: said at info level, nothing saved or pushed.
  const loop::Cmd none = removeSplitApp(ui.m, "zzz");
  EXPECT_EQ(loop::Labels(none), Labels{"notice:zzz is not in the split tunnel"});
  EXPECT_EQ(levelOf(none), noticeLevel::info);
  // Still the one save of the first removal.
  EXPECT_EQ(ui.saves, 1);
  EXPECT_FALSE(removeSplitApp(ui.m, ""));

  // The last entry through the page's key: an empty list is still pushed.
  ui.m.settings.split.open = true;
  // Goes through the whole dispatch: the open page gets the key and removes the row under the
  // cursor.
  EXPECT_EQ(ui.Labels(Key("x")), (Labels{"notice:b removed from the split tunnel", "syncSettings"}));
  EXPECT_TRUE(ui.saved.SplitTunnelApps.empty());
  EXPECT_EQ(ui.m.settings.split.cursor, 0);
  // With an empty list the selected app is an empty string, for which removeSplitApp returns an
  // empty command.
  EXPECT_FALSE(ui.Send(Key("x"))) << "no row, nothing to remove";
}

TEST(SplitPageTest, AFailedSaveKeepsTheListAndPushesNothing) {
  TestUI ui;
  ui.saveErr = core::Error("write config file: disk full");
  const loop::Cmd c = addSplitApp(ui.m, "firefox");
  // A single label also proves that no account push was made.
  EXPECT_EQ(loop::Labels(c), Labels{"notice:save split tunnel: write config file: disk full"});
  EXPECT_EQ(levelOf(c), noticeLevel::error);
  // The entry was appended before the save was tried and is not taken back.
  EXPECT_EQ(ui.cfg.SplitTunnelApps, Apps{"firefox"});
}

TEST(SplitPageTest, TheRunHintNeedsTheBypassUp) {
  TestUI ui;
  ui.m.run.helper = privilege::Helper{"doas", "/usr/bin/doas"};
  ui.cfg.SplitTunnelApps = {"firefox"};
  ui.m.settings.split.open = true;
  // The link is down at the start, so the page advises connecting instead of giving the command
  // line.
  const loop::Cmd off = ui.Send(Key("enter"));
  EXPECT_EQ(loop::Labels(off), Labels{"notice:the bypass is only there while connected \u2014 press c first"});
  EXPECT_EQ(levelOf(off), noticeLevel::warning);

  ui.m.tunnel.link.Up = true;
  ui.m.tunnel.status = tunnel::PublicStatus{};
  // The hint needs both the link up and this flag in the status; either alone leaves the advice to
  // connect.
  ui.m.tunnel.status->split_tunnel = true;
  // The command line starts with the prefix of the configured helper, here doas.
  EXPECT_EQ(ui.Labels(Key(" ")), Labels{"notice:run outside the VPN with: doas veltra-vpn split run firefox"});
  EXPECT_NE(screen(ui).find("bypass active  launched apps skip the tunnel"), std::string::npos);
}

TEST(SplitPageTest, PageKeysMoveAndClose) {
  TestUI ui;
  ui.cfg.SplitTunnelApps = {"a", "b", "c"};
  ui.m.settings.split.index = {app("A", "a")};  // loaded: opening starts no load
  EXPECT_FALSE(openSplit(ui.m));
  // Each pair is a key and the row expected after it, from row 0. The second "j" stays on 2 and
  // "up" stays on 0: the cursor stops at both ends without wrapping.
  const std::pair<std::string, int> moves[] = {{"j", 1}, {"down", 2}, {"j", 2}, {"k", 1},
                                               {"g", 0}, {"up", 0},   {"G", 2}, {"home", 0}};
  for (const auto& [k, want] : moves) {
    press(ui, k);
    EXPECT_EQ(ui.m.settings.split.cursor, want) << k;
  }
  EXPECT_FALSE(ui.Send(Key("1"))) << "global keys do not apply";
  // The page lies over the home pane, which must still be current after a key that the page does
  // not use.
  EXPECT_EQ(ui.m.screen.current, &homePane);
  press(ui, "q");
  EXPECT_FALSE(ui.m.settings.split.open);
  // Moved off the first row while the page is closed, so that the next check cannot pass by
  // chance.
  ui.m.settings.split.cursor = 2;
  (void)openSplit(ui.m);
  EXPECT_EQ(ui.m.settings.split.cursor, 0) << "every opening starts on the first row";
}

TEST(SplitPageTest, AddModeSearchesTheIndexAsItArrives) {
  TestUI ui;
  ui.m.run.helper = {};
  // Opening the page starts the load by itself, before the add mode is entered.
  EXPECT_EQ(loop::Labels(openSplit(ui.m)), Labels{"loadApps"});
  EXPECT_TRUE(ui.m.settings.split.loading);
  EXPECT_NE(screen(ui).find("No app bypasses the VPN."), std::string::npos);
  EXPECT_TRUE(loop::Labels(ui.Send(Key("a"))).empty()) << "a load is already running";
  (void)type(ui, "fire");
  EXPECT_NE(screen(ui).find("indexing apps and tools\u2026"), std::string::npos);

  // The index arrives: the hits for the typed text without another key.
  std::vector<apps::Entry> index = {app("Firefox Web Browser", "firefox"), app("firewall", "firewall-cmd"),
                                    app("curl", "curl", apps::Kind::kExecutable)};
  // Adds twenty more matches for "fire", well over the eight that are shown, and brings the index
  // to 3 + 20 = 23 entries, the number the page states below.
  for (int i = 0; i < 20; ++i) index.push_back(app("fire" + std::to_string(i), "fire" + std::to_string(i)));
  (void)ui.Send(appsMsg{index});
  EXPECT_FALSE(ui.m.settings.split.loading);
  // No key was sent after the index came in: onApps itself ran the search for "fire".
  EXPECT_EQ(ui.m.settings.split.results.size(), 8u) << "at most eight hits";
  (void)type(ui, "f");
  std::string s = screen(ui);
  EXPECT_NE(s.find("> Firefox Web Browser       firefox"), std::string::npos) << s;

  // Enter adds the picked hit's command, not the typed text.
  press(ui, "down");
  press(ui, "down");
  press(ui, "up");
  press(ui, "up");
  const std::string picked = "firefox";
  (void)ui.Send(Key("enter"));
  EXPECT_FALSE(ui.m.settings.split.adding);
  // The typed text was "firef", so this entry can only have come from the hit's command.
  EXPECT_EQ(ui.cfg.SplitTunnelApps, Apps{picked});

  // Reopened: the typed text and the hits are gone; no hit adds the text.
  press(ui, "a");
  EXPECT_EQ(ui.m.settings.split.input.Value(), "");
  // The index is still loaded, but entering the add mode clears the hits, and they come back only
  // with the next edit.
  EXPECT_TRUE(ui.m.settings.split.results.empty());
  EXPECT_NE(screen(ui).find("23 apps indexed \u2014 type to search, or write any command"), std::string::npos);
  (void)type(ui, "/opt/x/run");
  EXPECT_NE(screen(ui).find("nothing matches \u2014 enter adds it as typed"), std::string::npos);
  (void)ui.Send(Key("enter"));
  // The typed command goes to the end of the list, behind the earlier entry.
  EXPECT_EQ(ui.cfg.SplitTunnelApps, (Apps{picked, "/opt/x/run"}));
  s = screen(ui);
  EXPECT_NE(s.find("2 apps"), std::string::npos) << s;

  // The added mark beside a hit already in the list; esc keeps the text.
  press(ui, "a");
  (void)type(ui, "firefox");
  EXPECT_NE(screen(ui).find("\u2713 added"), std::string::npos);
  press(ui, "esc");
  EXPECT_FALSE(ui.m.settings.split.adding);
  EXPECT_TRUE(ui.m.settings.split.open);
  // Leaving only blurs the input; the text is cleared the next time the add mode opens.
  EXPECT_EQ(ui.m.settings.split.input.Value(), "firefox");
}

TEST(SplitPageTest, AnEmptyIndexIsLoadedAgainNextTime) {
  TestUI ui;
  (void)openSplit(ui.m);
  (void)ui.Send(appsMsg{});
  // An empty answer still ends the load. If the flag stayed set, the next opening would not start
  // another.
  EXPECT_FALSE(ui.m.settings.split.loading);
  press(ui, "q");
  EXPECT_EQ(loop::Labels(openSplit(ui.m)), Labels{"loadApps"});
}

TEST(SplitPageTest, AHugeHostileIndexIsShownCleanAndRefusedWithItsText) {
  TestUI ui(100, 30);
  // Ten thousand executables on the search path, named with escape
  // sequences and shell syntax.
  veltra::testing::TempDir dir;
  // The directory is temporary and is the only search path given to the index below.
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  for (int i = 0; i < 10000; ++i) {
    // Each name holds a terminal title sequence, a screen clear, a shell separator and 200 letters
    // of padding. The number makes it unique, and the longest has 223 bytes, within Linux's limit
    // of 255 for a file name.
    const auto file = bin / ("evil" + std::to_string(i) + "\x1b]0;pwn\x07;id\x1b[2J" + std::string(200, 'x'));
    std::ofstream(file) << "#!/bin/sh\n";
    // The files need the executable bit to count as commands.
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
  }
  apps::Environment env;
  env.path = bin.string();
  // The other sources point to a directory that does not exist, so programs installed on the test
  // machine cannot change the count of 10000.
  env.xdg_data_dirs = (dir.path() / "none").string();
  env.flatpak_dir = (dir.path() / "none").string();
  env.snap_dir = env.flatpak_dir;
  const appsMsg loaded = indexedApps(env);
  ASSERT_EQ(loaded.entries.size(), 10000u);
  (void)openSplit(ui.m);
  (void)ui.Send(loaded);
  press(ui, "a");
  (void)type(ui, "evil");
  ASSERT_EQ(ui.m.settings.split.results.size(), 8u);
  // Taken before the escapes are stripped. The frame may carry styles of its own, so the checks
  // look for the bell, the title sequence and the screen clear from the names, not for escapes in
  // general.
  const std::string raw = View(ui.m);
  EXPECT_EQ(raw.find('\x07'), std::string::npos);
  EXPECT_EQ(raw.find("\x1b]"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
  // Long names must be cut to the 100 columns of this terminal, or they would break the layout.
  for (const auto& line : splitLines(screen(ui))) EXPECT_LE(visibleWidth(line), 100);

  // Enter hands over the picked hit's command, which is validated like typed text; the semicolon
  // left in it is refused, as in "curl;rm" above.
  const loop::Cmd refused = ui.Send(Key("enter"));
  ASSERT_EQ(loop::Labels(refused).size(), 1u);
  // Only the start is compared, as the rest of the message quotes the long name.
  EXPECT_TRUE(loop::Labels(refused)[0].starts_with("notice:invalid app \"evil")) << loop::Labels(refused)[0];
  EXPECT_EQ(levelOf(refused), noticeLevel::error);
  // The refusal comes before the list is touched, so there is nothing to save either.
  EXPECT_TRUE(ui.cfg.SplitTunnelApps.empty());
  EXPECT_EQ(ui.saves, 0);
}

}  // namespace
}  // namespace veltra::tui
