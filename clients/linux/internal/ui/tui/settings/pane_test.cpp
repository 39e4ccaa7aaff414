// The Settings pane: its pages by sign-in state, the cursor and page keys,
// the choice list and the editor, and the rows' values.
#include "ui/tui/settings/pane.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "models/server_testing.h"
#include "platform/cells/width.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/layout.h"
#include "ui/tui/settings/account.h"
#include "ui/tui/settings/table.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::Key;
using testutil::TestUI;

// Without styles, and without the blanks that fill the cursor's bar.
std::string PlainScreen(const std::string& s) {
  // A line of blanks only gives npos, and npos + 1 wraps to 0, so the whole line is erased and
  // stays as an empty line.
  std::vector<std::string> lines = splitLines(platform::cells::StripEscapes(s));
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return joinLines(lines);
}

// Drives the pane's handlers directly on a model in an 80 by 60 terminal, with the Settings pane
// current and the focus on its content. Nothing here goes through the app's own key dispatch.
class PaneTest : public ::testing::Test {
 protected:
  PaneTest() : ui(80, 60) {
    ui.m.screen.current = &settingsPane;
    ui.m.screen.focus = contentFocus;
  }
  // Picks the handler in a fixed order: an open choice list first, then an open editor, then the
  // page. Global keys are not tried, so the compatibility page is left by calling closeCompat and
  // not by pressing esc.
  loop::Cmd Press(std::string_view name) {
    const loop::Key k = Key(name);
    if (ui.m.settings.choosing) return handleChoiceKey(ui.m, k);
    if (ui.m.settings.editing) return handleEditorKey(ui.m, k);
    return handleSettingsKey(ui.m, k);
  }
  std::string Screen() { return PlainScreen(viewSettings(ui.m)); }
  bool Shows(const std::string& text) { return Screen().find(text) != std::string::npos; }
  // Names the row under the cursor by its key when it is a setting or an action. An account row is
  // named by its label, stripped of styles, and no entry at all gives an empty string.
  std::string CursorRow() {
    auto e = currentEntry(ui.m);
    if (!e) return "";
    if (e->row != nullptr) return e->row->key;
    if (e->action != nullptr) return e->action->key;
    return e->account ? PlainScreen(e->account->label) : e->label;
  }

  TestUI ui;
};

TEST_F(PaneTest, PagesFollowTheSignInState) {
  ui.tokens = false;
  std::string s = Screen();
  EXPECT_NE(s.find("  Settings  ~/.config/veltra-vpn/config.json"), std::string::npos) << s;
  EXPECT_NE(s.find("  Not signed in.\n  Sign in\n  Create an account\n  Reset a forgotten password\n\n  App"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("  Warrant canary          not checked yet"), std::string::npos) << s;

  ui.tokens = true;
  // The tokens stay present here: a dead session has to win over them and leave the sign-in rows.
  ui.m.account.sessionDead = true;
  s = Screen();
  EXPECT_NE(s.find("Session expired.\n  Sign in again to use the app.\n  Sign in\n"), std::string::npos) << s;

  ui.m.account.sessionDead = false;
  s = Screen();
  EXPECT_NE(s.find("loading account\u2026"), std::string::npos) << s;
  EXPECT_NE(s.find("  Manage Plan\n\n  Security\n  Turn on two-factor authentication\n  Passkeys\n"), std::string::npos)
      << s;
  // A stop for each account row, each App row and each About row but the canary's.
  EXPECT_EQ(static_cast<size_t>(settingsRows(ui.m)),
            accountActions(ui.m).size() + blockKeys(settingsBlock::app).size() + aboutKeys().size());
}

TEST_F(PaneTest, CursorKeysAndTheCompatibilityPage) {
  EXPECT_EQ(CursorRow(), "Manage Plan");
  (void)Press("k");  // the first row hands the focus to the tabs
  EXPECT_EQ(ui.m.screen.focus, headerFocus);
  EXPECT_EQ(ui.m.settings.cursor, 0);
  (void)Press("G");
  EXPECT_EQ(CursorRow(), "version");
  (void)Press("j");  // nothing below the last
  EXPECT_EQ(CursorRow(), "version");
  (void)Press("g");
  // The cursor starts at 0 and each press moves one selectable row, so six presses land on index
  // 6. A selectable row added above compat changes this number.
  for (int i = 0; i < 6; ++i) (void)Press("down");
  ASSERT_EQ(CursorRow(), "compat");
  // Opening the page only changes the model, so the command that comes back is empty.
  EXPECT_FALSE(Press("enter"));
  EXPECT_TRUE(ui.m.settings.compatOpen);
  // The cursor starts on the first selectable row of the page just opened, not at the index it had
  // on the main page.
  EXPECT_EQ(CursorRow(), "kill-switch");
  const std::string s = Screen();
  EXPECT_NE(s.find("  Compatibility settings\n  Everything that changes how the tunnel behaves.\n\n  Connection\n"
                   "  Kill switch             on\n  Allow LAN               off\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("drop all traffic if the tunnel dies    esc back"), std::string::npos) << s;
  // The account keys are the main page's only.
  for (const char* k : {"p", "D", "o", "t", "u"}) {
    // On this page the shortcuts must give neither a command nor a question waiting for an answer.
    EXPECT_FALSE(Press(k)) << k;
    EXPECT_TRUE(ui.m.question.text.empty()) << k;
  }
  closeCompat(ui.m);
  EXPECT_EQ(CursorRow(), "compat");

  // Focusing a compatibility row opens that page; esc goes back to where
  // the page was last opened from.
  focusSettingsRow(ui.m, "dns-server");
  EXPECT_TRUE(ui.m.settings.compatOpen);
  EXPECT_EQ(CursorRow(), "dns-server");
  closeCompat(ui.m);
  EXPECT_EQ(CursorRow(), "compat");
  // A key that neither page has leaves the main page shown and moves the cursor from compat back
  // to row 0.
  focusSettingsRow(ui.m, "nothing");
  EXPECT_FALSE(ui.m.settings.compatOpen);
  EXPECT_EQ(ui.m.settings.cursor, 0);
}

TEST_F(PaneTest, ChoicesArePreselectedByExactValue) {
  focusSettingsRow(ui.m, "dns-server");
  // Only the stored value changes in the loop below, so the row looked up once serves all three
  // cases.
  const setting& dns = *currentSetting(ui.m);
  struct Case {
    const char* stored;
    const char* picked;
  };
  // 10.0.0.10 holds 10.0.0.1, and de-fra-10 holds de-fra-1: neither is them.
  for (const Case& c :
       {Case{"10.0.0.10", "Custom"}, Case{"", "Veltra DNS  10.0.0.1"}, Case{"1.1.1.1", "Cloudflare  1.1.1.1"}}) {
    ui.m.run.cfg->DNSServer = c.stored;
    EXPECT_EQ(choicesFor(dns, ui.m)[static_cast<size_t>(currentChoice(ui.m, dns))].label, c.picked) << c.stored;
  }
  const models::ServerInfo a = models::testing::Server("de-fra-1", {.location = "DE", .city = "Frankfurt"});
  // Both servers share their country and city, so only the id can tell their choices apart.
  ui.m.list.servers = {a, models::testing::Server("de-fra-10", {.location = "DE", .city = "Frankfurt"})};
  ui.m.run.cfg->ExitCountry = "DE";
  const setting& exit = *settingFor("exit-server");
  ui.m.run.cfg->ExitServerID = "de-fra-10";
  EXPECT_EQ(choicesFor(exit, ui.m)[static_cast<size_t>(currentChoice(ui.m, exit))].value, "de-fra-10");
  ui.m.list.servers = {a};
  // The stored id has outlived its server. Two choices are left, so the last one has index 1.
  EXPECT_EQ(currentChoice(ui.m, exit), 1);  // none equal: the last
}

TEST_F(PaneTest, TheChoiceListAndTheEditor) {
  focusSettingsRow(ui.m, "exit-country");
  ui.m.run.cfg->MultiHop = true;
  ui.m.run.cfg->ExitCountry = "";
  EXPECT_FALSE(Press("enter"));
  ASSERT_TRUE(ui.m.settings.choosing);
  EXPECT_EQ(ui.m.settings.choiceCursor, 0);  // only Custom before the list arrives
  EXPECT_TRUE(Shows("      > Custom                  any two-letter country code"));
  (void)Press("k");
  // The list does not wrap: up on the first choice stays there.
  EXPECT_EQ(ui.m.settings.choiceCursor, 0);
  (void)Press("enter");  // Custom opens the editor, empty
  EXPECT_FALSE(ui.m.settings.choosing);
  ASSERT_TRUE(ui.m.settings.editing);
  EXPECT_EQ(ui.m.settings.editor.Value(), "");
  // The code is typed in lower case and stored as CH, so the value is normalized on its way into
  // the config.
  testutil::Type("ch", [&](const loop::Key& k) { (void)handleEditorKey(ui.m, k); });
  // This row answers with a notice alone, while the padding toggle below also pushes to the
  // account.
  EXPECT_EQ(loop::Labels(Press("enter")), (std::vector<std::string>{"notice:Exit country = CH"}));
  EXPECT_FALSE(ui.m.settings.editing);
  EXPECT_EQ(ui.m.run.cfg->ExitCountry, "CH");

  // esc closes either without a change.
  (void)Press("enter");
  ASSERT_TRUE(ui.m.settings.choosing);
  EXPECT_FALSE(Press("esc"));
  EXPECT_FALSE(ui.m.settings.choosing);
  EXPECT_EQ(ui.m.run.cfg->ExitCountry, "CH");

  // A toggle flips on enter.
  focusSettingsRow(ui.m, "padding");
  EXPECT_EQ(loop::Labels(Press(" ")), (std::vector<std::string>{"notice:Traffic padding = on", "syncSettings"}));
  // One save for the exit country and one for the padding; the choice list left with esc added
  // none.
  EXPECT_EQ(ui.saves, 2);
  EXPECT_TRUE(ui.saved.Padding);
}

TEST_F(PaneTest, ExitRowsFollowMultiHopAndTheServerList) {
  // The page is opened by its flag, since only the text of the rows matters here and not the
  // cursor.
  ui.m.settings.compatOpen = true;
  ui.m.run.cfg->MultiHop = false;
  ui.m.run.cfg->ExitCountry = "DE";
  EXPECT_TRUE(Shows("  Exit country            DE  multi-hop off"));
  EXPECT_TRUE(Shows("  Exit node               auto  multi-hop off"));
  ui.m.run.cfg->MultiHop = true;
  // The line break right after DE shows that nothing follows the value: while the server list is
  // empty, a missing node is not reported.
  EXPECT_TRUE(Shows("  Exit country            DE\n"));
  ui.m.list.servers = {models::testing::Server("ch-1", {.location = "CH"})};
  // Now the list has a server, but in CH only, so DE has no node to leave from.
  EXPECT_TRUE(Shows("  Exit country            DE  no online node"));
  EXPECT_TRUE(Shows("  DNS server              Veltra DNS (10.0.0.1)"));
}

TEST_F(PaneTest, ScrollsToKeepTheCursorInView) {
  ui.Resize(80, 16);  // 11 body lines
  (void)Press("G");
  std::vector<std::string> lines = splitLines(Screen());
  // The view gives exactly as many lines as the body has, so the page is cut to a window and not
  // left to overflow.
  ASSERT_EQ(lines.size(), 11u);
  bool seen = false;
  // Version is the last row, so it can be seen in 11 lines only if the view has scrolled.
  for (const auto& l : lines) seen = seen || l.find("Version") != std::string::npos;
  EXPECT_TRUE(seen) << Screen();
  (void)Press("g");
  EXPECT_NE(Screen().find("Manage Plan"), std::string::npos);
}

}  // namespace
}  // namespace veltra::tui
