// Key dispatch: which handler a key reaches, the global and header keys,
// the filter input and the yes/no line.
#include "ui/tui/app/keys.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ui/tui/app/home.h"
#include "ui/tui/app/palette.h"
#include "ui/tui/app/panes.h"
#include "ui/tui/confirm.h"
#include "ui/tui/effects/actions.h"
#include "ui/tui/effects/privileged_testing.h"
#include "ui/tui/flows/form_view.h"
#include "ui/tui/overlay.h"
#include "ui/tui/overlays/devices.h"
#include "ui/tui/overlays/panel.h"
#include "ui/tui/overlays/passkeys.h"
#include "ui/tui/pane.h"
#include "ui/tui/servers/detail.h"
#include "ui/tui/servers/keys.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/split_view.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::TestUI;
using Labels = std::vector<std::string>;

loop::Key K(const std::string& name) {
  if (name == "ctrl+c") return loop::NamedKey(loop::KeyType::kCtrlC);
  if (name == "esc") return loop::NamedKey(loop::KeyType::kEsc);
  if (name == "enter") return loop::NamedKey(loop::KeyType::kEnter);
  if (name == "tab") return loop::NamedKey(loop::KeyType::kTab);
  if (name == "shift+tab") return loop::NamedKey(loop::KeyType::kShiftTab);
  if (name == "left") return loop::NamedKey(loop::KeyType::kLeft);
  if (name == "right") return loop::NamedKey(loop::KeyType::kRight);
  if (name == "up") return loop::NamedKey(loop::KeyType::kUp);
  if (name == "down") return loop::NamedKey(loop::KeyType::kDown);
  return loop::RuneKey(static_cast<char32_t>(name[0]));
}

loop::Cmd Press(TestUI& ui, const std::string& key) { return ui.Send(K(key)); }

// The keys that act wherever the focus is when nothing is open: every
// pane's own keys, from the pane table, and the others that change what is
// shown; "q" last, as many overlays close on it.
std::vector<std::string> GlobalKeysToTry() {
  std::vector<std::string> keys;
  for (const pane* p : paneOrder()) {
    for (std::string_view k : p->digits.keys) {
      if (!k.empty()) keys.emplace_back(k);
    }
  }
  for (const char* k : {"tab", ":", "?", "L", "q"}) keys.emplace_back(k);
  return keys;
}

std::string_view OwnerName(const model& m) {
  const overlay* o = keyOwner(m);
  return o != nullptr ? o->name : "nothing (the global keys)";
}

// Every input or overlay in front of the panes keeps the global keys from
// acting: it holds the keys at each of them, so a pane key does not
// switch, "q" does not quit (it may close the overlay), ":" opens no
// palette. ctrl+c alone goes past them all to the quit request.
TEST(KeysTest, OpenLayersTakeEveryKeyButCtrlC) {
  struct Case {
    const overlay* owner;
    std::function<void(model&)> open;
  };
  const Case cases[] = {
      {&confirmOverlay, [](model& m) { askConfirm(m, "Sure?", nullptr); }},
      // A choice list is open over a setting of choices under the cursor.
      {&choiceOverlay,
       [](model& m) {
         m.screen.current = &settingsPane;
         m.screen.focus = contentFocus;
         focusSettingsRow(m, "exit-country");
         m.settings.choosing = true;
       }},
      {&editorOverlay, [](model& m) { m.settings.editing = true; }},
      {&formOverlay, [](model& m) { m.form.open = true; }},
      {&splitSearchOverlay, [](model& m) { m.settings.split.adding = true; }},
      {&splitOverlay, [](model& m) { m.settings.split.open = true; }},
      {&paletteOverlay, [](model& m) { m.palette.open = true; }},
      {&filterOverlay, [](model& m) { m.list.filtering = true; }},
      {&panelOverlay, [](model& m) { m.overlays.panel.kind = supportPanel; }},
      {&passkeysOverlay, [](model& m) { m.screen.current = &settingsPane, m.overlays.pk.open = true; }},
      {&devicesOverlay, [](model& m) { m.screen.current = &settingsPane, m.overlays.dev.open = true; }},
      {&detailOverlay, [](model& m) { m.screen.current = &serversPane, m.list.detail = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner->name);
    TestUI ui;
    c.open(ui.m);
    const pane* before = ui.m.screen.current;
    for (const std::string& k : GlobalKeysToTry()) {
      const std::string_view owner = OwnerName(ui.m);
      EXPECT_EQ(owner, c.owner->name) << "holds the keys at " << k;
      if (owner != c.owner->name) break;
      const loop::Cmd cmd = Press(ui, k);
      EXPECT_NE(cmd.kind(), loop::Cmd::Kind::kQuit) << k;
    }
    EXPECT_EQ(ui.m.screen.current, before);
    EXPECT_FALSE(ui.m.shown.help);
    EXPECT_FALSE(ui.m.shown.log);
    ui.m.question.text.clear();  // a question turns ctrl+c into an immediate quit, tested below
    EXPECT_EQ(Press(ui, "ctrl+c").kind(), loop::Cmd::Kind::kQuit) << "idle: ctrl+c asks nothing";
  }

  // The overlays that belong to one pane take no keys on another.
  for (auto open : std::vector<std::function<void(model&)>>{[](model& m) { m.overlays.pk.open = true; },
                                                            [](model& m) { m.overlays.dev.open = true; },
                                                            [](model& m) { m.list.detail = true; }}) {
    TestUI ui;
    open(ui.m);
    EXPECT_EQ(OwnerName(ui.m), "nothing (the global keys)");
    (void)Press(ui, "?");
    EXPECT_TRUE(ui.m.shown.help);
  }
}

// Each key of the pane table shows one pane: no two panes, and no global
// key, answer the same key, so a pane given a taken key cannot take it
// silently from its owner.
TEST(KeysTest, EveryPaneKeyHasOneOwner) {
  const binding* global[] = {&kPaneArrows, &kPaneTab, &kOpenPalette, &kToggleHelp, &kToggleLog, &kConnect,
                             &kDisconnect, &kSignIn,  &kRefresh,     &kQuit,       &kToHeader};
  std::map<std::string, std::string_view> owners;
  for (const pane* p : paneOrder()) {
    EXPECT_FALSE(p->digits.keys[0].empty()) << p->name << " has no key for its tab";
    for (std::string_view k : p->digits.keys) {
      if (k.empty()) continue;
      const auto [at, added] = owners.emplace(k, p->name);
      EXPECT_TRUE(added) << "\"" << k << "\" shows both " << at->second << " and " << p->name;
      for (const binding* g : global)
        EXPECT_FALSE(g->answers(k)) << "\"" << k << "\" of " << p->name << " is a global key";
      EXPECT_EQ(paneForKey(k), p) << k;
    }
  }
}

TEST(KeysTest, GlobalKeys) {
  struct Case {
    const char* key;
    const pane* from;
    focus fromFocus;
    const pane* to;
    focus toFocus;
    Labels labels;
  };
  const Case cases[] = {
      {"1", &settingsPane, contentFocus, &homePane, headerFocus, {}},
      {"2", &settingsPane, contentFocus, &serversPane, contentFocus, {}},
      {"3", &homePane, headerFocus, &settingsPane, headerFocus, {"fetchCanary"}},
      {"4", &serversPane, contentFocus, &settingsPane, contentFocus, {"fetchCanary"}},
      {",", &homePane, headerFocus, &settingsPane, headerFocus, {"fetchCanary"}},
      {"right", &homePane, headerFocus, &serversPane, headerFocus, {}},
      {"left", &serversPane, contentFocus, &homePane, headerFocus, {}},
      {"esc", &serversPane, contentFocus, &serversPane, headerFocus, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TestUI ui;
    ui.m.screen.current = c.from;
    ui.m.screen.focus = c.fromFocus;
    EXPECT_EQ(loop::Labels(Press(ui, c.key)), c.labels);
    EXPECT_EQ(ui.m.screen.current, c.to);
    EXPECT_EQ(ui.m.screen.focus, c.toFocus);
  }

  // Past either end of the pane table the keys wrap round to the other
  // end, and do there what that pane's own key does.
  const pane* first = paneOrder().front();
  const pane* last = paneOrder().back();
  struct Wrap {
    const char* key;
    const pane* from;
    const pane* to;
  };
  for (const Wrap& w : {Wrap{"tab", last, first}, Wrap{"right", last, first}, Wrap{"shift+tab", first, last},
                        Wrap{"left", first, last}}) {
    for (focus f : {headerFocus, contentFocus}) {
      if (f == contentFocus && !navigable(*w.from)) continue;
      SCOPED_TRACE(std::string(w.key) + " from " + std::string(w.from->name) + (f == headerFocus ? ", header" : ""));
      TestUI ui, digit;
      for (TestUI* u : {&ui, &digit}) {
        u->m.screen.current = w.from;
        u->m.screen.focus = f;
      }
      EXPECT_EQ(loop::Labels(Press(ui, w.key)), loop::Labels(Press(digit, std::string(w.to->digits.keys[0]))));
      EXPECT_EQ(ui.m.screen.current, w.to);
      EXPECT_EQ(ui.m.screen.focus, digit.m.screen.focus);
    }
  }

  // Settings re-checks the canary on every selection, unless one is in flight.
  TestUI ui;
  EXPECT_EQ(loop::Labels(Press(ui, "3")), Labels({"fetchCanary"}));
  EXPECT_EQ(loop::Labels(Press(ui, "3")), Labels{});
  ui.m.settings.canary.loading = false;
  EXPECT_EQ(loop::Labels(Press(ui, "3")), Labels({"fetchCanary"}));
  ui.m.settings.canary.loading = false;
  ui.m.run.client = nullptr;
  EXPECT_EQ(loop::Labels(Press(ui, "3")), Labels{});
}

TEST(KeysTest, HelpLogAndPalette) {
  TestUI ui;
  (void)Press(ui, "?");
  EXPECT_TRUE(ui.m.shown.help);
  // Pane keys keep working behind the help screen.
  (void)Press(ui, "2");
  EXPECT_EQ(ui.m.screen.current, &serversPane);
  EXPECT_EQ(loop::Labels(Press(ui, "L")), Labels({"readSessionLog"}));
  EXPECT_TRUE(ui.m.shown.log);
  // "q" and "esc" hide both and do nothing else.
  EXPECT_FALSE(Press(ui, "q"));
  EXPECT_FALSE(ui.m.shown.help || ui.m.shown.log);
  EXPECT_EQ(Press(ui, "q").kind(), loop::Cmd::Kind::kQuit) << "the second q quits";

  TestUI esc;
  esc.m.screen.current = &serversPane;
  esc.m.screen.focus = contentFocus;
  esc.m.shown.help = true;
  (void)Press(esc, "esc");
  EXPECT_FALSE(esc.m.shown.help);
  EXPECT_EQ(esc.m.screen.focus, contentFocus) << "esc only hid the help";
  (void)Press(esc, "L");
  EXPECT_FALSE(Press(esc, "L")) << "turning the log off reads nothing";

  TestUI pal;
  pal.m.palette.input.SetValue("old");
  (void)Press(pal, ":");
  EXPECT_TRUE(pal.m.palette.open);
  EXPECT_EQ(pal.m.palette.input.Value(), "");
  EXPECT_TRUE(pal.m.palette.input.Focused());
}

// The session log is drawn on Home only, while a privileged action turns its
// flag on from whatever pane it started. Where the log is not drawn, q and
// esc act at once; on Home they hide it first, and the help screen, drawn
// over every pane, is hidden first wherever it is.
TEST(KeysTest, QAndEscHideOnlyWhatIsDrawn) {
  struct Case {
    const char* name;
    const pane* on;
    bool help;
    const char* key;
    bool quits;  // idle and down, the quit request quits at once
    bool logAfter;
    focus focusAfter;
  };
  const Case cases[] = {
      {"q on Servers", &serversPane, false, "q", true, true, contentFocus},
      {"q on Settings", &settingsPane, false, "q", true, true, contentFocus},
      {"q on Home", &homePane, false, "q", false, false, headerFocus},
      {"q over the help on Servers", &serversPane, true, "q", false, false, contentFocus},
      {"esc on Servers", &serversPane, false, "esc", false, true, headerFocus},
      {"esc on Settings", &settingsPane, false, "esc", false, true, headerFocus},
      {"esc on Home", &homePane, false, "esc", false, false, headerFocus},
      {"esc over the help on Settings", &settingsPane, true, "esc", false, false, contentFocus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUI ui;
    ui.m.screen.current = c.on;
    ui.m.screen.focus = c.on == &homePane ? headerFocus : contentFocus;
    ui.m.shown.log = true;
    ui.m.shown.help = c.help;
    EXPECT_EQ(Press(ui, c.key).kind() == loop::Cmd::Kind::kQuit, c.quits);
    EXPECT_FALSE(ui.m.shown.help);
    EXPECT_EQ(ui.m.shown.log, c.logAfter);
    EXPECT_EQ(ui.m.screen.focus, c.focusAfter);
  }

  // As a new user meets it: connect from the Servers list, and q at
  // "connected" asks at once.
  testutil::HelperUI f;
  f.helper.cached = true;
  TestUI& ui = f.ui;
  ui.m.screen.current = &serversPane;
  ui.m.screen.focus = contentFocus;
  ASSERT_TRUE(connect(ui.m, "de-1"));
  (void)ui.Send(linkMsg{linkState{.Up = true, .At = ui.clock}});
  ASSERT_EQ(ui.m.notice.text, "connected");
  EXPECT_FALSE(Press(ui, "q"));
  EXPECT_EQ(ui.m.question.text, "The VPN is connected and quitting takes the tunnel down. Disconnect and quit?");
}

TEST(KeysTest, EscOnTheCompatibilityPage) {
  TestUI ui;
  ui.m.screen.current = &settingsPane;
  ui.m.screen.focus = contentFocus;
  ui.m.settings.compatOpen = true;
  ui.m.settings.compatReturn = 4;
  ui.m.settings.cursor = 1;
  (void)Press(ui, "esc");
  EXPECT_FALSE(ui.m.settings.compatOpen);
  EXPECT_EQ(ui.m.settings.cursor, 4);
  EXPECT_EQ(ui.m.screen.focus, contentFocus);
}

TEST(KeysTest, HeaderKeys) {
  TestUI home;
  for (const char* k : {"j", "down", "enter"}) {
    (void)Press(home, k);
    EXPECT_EQ(home.m.screen.focus, headerFocus) << "Home has no content to enter: " << k;
  }
  for (const char* k : {"j", "down", "enter"}) {
    TestUI ui;
    ui.m.screen.current = &serversPane;
    (void)Press(ui, k);
    EXPECT_EQ(ui.m.screen.focus, contentFocus) << k;
  }
  TestUI up;
  up.m.screen.current = &serversPane;
  up.m.list.servers.resize(3);
  up.m.list.cursor = 2;
  (void)Press(up, "k");
  EXPECT_EQ(up.m.list.cursor, 2) << "k on the header is consumed";
  EXPECT_EQ(up.m.screen.focus, headerFocus);

  // enterPane moves into a pane with content, never into Home.
  TestUI ui;
  (void)enterPane(ui.m, serversPane);
  EXPECT_EQ(ui.m.screen.focus, contentFocus);
  (void)enterPane(ui.m, static_cast<int>(paneOrder().size()));
  EXPECT_EQ(ui.m.screen.current, &homePane);
  EXPECT_EQ(ui.m.screen.focus, headerFocus);
}

TEST(KeysTest, FilterInput) {
  TestUI ui;
  ui.m.screen.current = &serversPane;
  ui.m.list.servers.resize(5);
  ui.m.list.filtering = true;
  (void)ui.m.list.filter.Focus();
  ui.m.list.cursor = 3;
  (void)Press(ui, "d");
  (void)Press(ui, "q");
  EXPECT_EQ(ui.m.list.filter.Value(), "dq") << "typed keys go to the filter, not to disconnect or quit";
  EXPECT_EQ(ui.m.list.cursor, 0);
  (void)Press(ui, "enter");
  EXPECT_FALSE(ui.m.list.filtering);
  EXPECT_FALSE(ui.m.list.filter.Focused());
  EXPECT_EQ(ui.m.list.filter.Value(), "dq") << "enter keeps the filter";

  ui.m.list.filtering = true;
  (void)ui.m.list.filter.Focus();
  (void)Press(ui, "esc");
  EXPECT_FALSE(ui.m.list.filtering);
  EXPECT_EQ(ui.m.list.filter.Value(), "") << "esc clears it";
}

TEST(KeysTest, Confirmation) {
  int ran = 0;
  auto action = [&ran](model& m) -> loop::Cmd {
    ++ran;
    EXPECT_TRUE(m.question.text.empty()) << "cleared before the action runs";
    askConfirm(m, "Second question?", nullptr);
    return loop::Quit();
  };
  for (const char* yes : {"y", "Y", "enter"}) {
    TestUI ui;
    askConfirm(ui.m, "Sure?", action);
    EXPECT_EQ(Press(ui, yes).kind(), loop::Cmd::Kind::kQuit) << yes;
    EXPECT_EQ(ui.m.question.text, "Second question?") << "an action may ask again";
  }
  EXPECT_EQ(ran, 3);

  for (const char* no : {"n", "N", "q", "esc"}) {
    TestUI ui;
    askConfirm(ui.m, "Sure?", action);
    EXPECT_EQ(loop::Labels(Press(ui, no)), Labels({"notice:cancelled"})) << no;
    EXPECT_EQ(ui.m.question.text, "");
    EXPECT_FALSE(ui.m.question.onYes);
  }
  EXPECT_EQ(ran, 3);

  TestUI ui;
  askConfirm(ui.m, "Sure?", action);
  for (const char* other : {"Q", "x", "2", ":", "?"}) EXPECT_FALSE(Press(ui, other)) << other;
  EXPECT_EQ(ui.m.question.text, "Sure?");
  EXPECT_EQ(ui.m.screen.current, &homePane);
  EXPECT_FALSE(ui.m.shown.help);
  // ctrl+c with the question open ends at once; the action does not run.
  EXPECT_EQ(Press(ui, "ctrl+c").kind(), loop::Cmd::Kind::kQuit);
  EXPECT_EQ(ran, 3);

  // Without an action, yes just closes the question.
  TestUI bare;
  askConfirm(bare.m, "Sure?", nullptr);
  EXPECT_FALSE(Press(bare, "y"));
  EXPECT_EQ(bare.m.question.text, "");
}

}  // namespace
}  // namespace veltra::tui
