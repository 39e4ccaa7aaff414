// The command palette: completion, its keys, and what every word does to
// the model and which commands it returns.
#include "ui/tui/app/palette.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "core/text.h"
#include "models/server_testing.h"
#include "ui/tui/app/home.h"
#include "ui/tui/app/keys.h"
#include "ui/tui/effects/privileged_testing.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/settings/pane.h"
#include "ui/tui/settings/table.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::Key;
using testutil::TestUI;
using Labels = std::vector<std::string>;

// A UI whose helper is answered in memory, with a home of its own for the
// session log of a started action.
struct Palette : testutil::HelperUI {
  // Hands out the UI's own record, not a copy, so a change made through it is what the next key or
  // line sees.
  model& m() { return ui.m; }
  // Runs a line straight through runCommand, past the input field and the key handling, and
  // reduces the returned command to its labels, which is what the tests compare.
  Labels Run(const std::string& line) { return loop::Labels(runCommand(ui.m, line)); }
  // Feeds each character to handleKey as a key press, so it ends up as text only while the palette
  // is open. The commands that come back are dropped.
  void Type(std::string_view text) {
    testutil::Type(text, [&](const loop::Key& k) { (void)handleKey(ui.m, k); });
  }
  // Passes the command on, so a test can check that a key returned none.
  loop::Cmd Press(std::string_view name) { return handleKey(ui.m, Key(name)); }
};

// Compares whole labels: a notice has to match to the last character, with its "notice:" prefix.
bool Has(const Labels& l, const std::string& label) { return std::find(l.begin(), l.end(), label) != l.end(); }

// Names the settings entry under the cursor by its key, the row first and the action second. Empty
// means there is no entry, or one with neither, so a comparison with a real key fails in both
// cases.
std::string CurrentKey(const model& m) {
  const auto e = currentEntry(m);
  if (!e) return "";
  if (e->row != nullptr) return e->row->key;
  return e->action != nullptr ? e->action->key : "";
}

// Pins which word wins when several share a beginning: "c" gives connect, and compat needs "com";
// "re" gives refresh, "rec" recover and "rece" recent. Case and outer blanks do not count, while a
// second word or a letter too many gives nothing. "favor" stays empty although EveryWord runs
// "favorite", so that spelling runs but is not offered.
TEST(PaletteTest, Completion) {
  const std::pair<const char*, const char*> cases[] = {
      {"s", "servers"},   {"se", "servers"},  {"set", "settings"}, {"sp", "split"},
      {"su", "support"},  {"sc", "scope"},    {"d", "disconnect"}, {"de", "devices"},
      {"c", "connect"},   {"com", "compat"},  {"p", "ping"},       {"pa", "passkeys"},
      {"ph", "phrase"},   {"pr", "privacy"},  {"r", "refresh"},    {"re", "refresh"},
      {"rec", "recover"}, {"rece", "recent"}, {"reg", "register"}, {"l", "login"},
      {"lo", "login"},    {"logo", "logout"}, {"h", "home"},       {"he", "help"},
      {"u", "upgrade"},   {"a", "account"},   {"f", "favourite"},  {"t", "terms"},
      {"v", "version"},   {"q", "quit"},      {"2", "2fa"},        {" SE ", "servers"},
      {"log", "login"},   {"quit", "quit"},   {"favor", ""},       {"zz", ""},
      {"", ""},           {"   ", ""},        {"settings th", ""}, {"connects", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(completeCommand(text), want) << '"' << text << '"';
}

// The line's word is lower-cased and the first row holding it wins, so a
// word or alias in capitals, or listed twice, could never run its row.
TEST(PaletteTest, TableWordsAreLowerCaseAndOnce) {
  // Shared by all rows, so an alias that repeats the word of another row is caught as well as a
  // repeat within one row.
  std::set<std::string_view> seen;
  for (const paletteCommand& c : paletteCommands()) {
    std::vector<std::string_view> all = {c.word};
    all.insert(all.end(), c.aliases.begin(), c.aliases.end());
    for (const std::string_view w : all) {
      SCOPED_TRACE(std::string(w));
      EXPECT_FALSE(w.empty());
      // A blank is refused too: the line is cut at its first blank before the look-up, so such a
      // word could not be matched.
      EXPECT_TRUE(std::ranges::none_of(w, [](char ch) { return (ch >= 'A' && ch <= 'Z') || ch == ' '; }));
      EXPECT_TRUE(seen.insert(w).second) << "listed twice";
      // Compares addresses: the look-up has to return this very row of the table, not an equal
      // copy.
      EXPECT_EQ(findCommand(w), &c);
    }
  }
}

// One UI goes through all the steps, so each block starts from what the last one left: ":" opens
// the palette here and it stays open until esc.
TEST(PaletteTest, Keys) {
  Palette p;
  EXPECT_FALSE(p.Press(":")) << "the cursor does not blink";
  ASSERT_TRUE(p.m().palette.open);

  // Tab completes one word and adds the blank; anything else stays.
  const std::pair<const char*, const char*> tabs[] = {
      {"se", "servers "}, {"log", "login "}, {"settings th", "settings th"}, {"zz", "zz"}, {"", ""}};
  for (const auto& [typed, after] : tabs) {
    // The palette stays open between the cases, so the text of the case before has to go first.
    p.m().palette.input.Reset();
    p.Type(typed);
    EXPECT_FALSE(p.Press("tab"));
    EXPECT_EQ(p.m().palette.input.Value(), after) << typed;
    EXPECT_TRUE(p.m().palette.open);
  }

  // The global keys are text here.
  p.m().palette.input.Reset();
  // Elsewhere "?" toggles the help, "2" picks a pane and ":" opens the palette; the checks below
  // show that pane and help did not move.
  p.Type("q?2:");
  EXPECT_EQ(p.m().palette.input.Value(), "q?2:");
  EXPECT_EQ(p.m().screen.current, &homePane);
  EXPECT_FALSE(p.m().shown.help);

  // esc closes; ":" opens it empty again.
  (void)p.Press("esc");
  EXPECT_FALSE(p.m().palette.open);
  (void)p.Press(":");
  // The text "q?2:" was still in the line when esc closed it, so this fails if closing or opening
  // keeps old input.
  EXPECT_EQ(p.m().palette.input.Value(), "");

  // enter closes, empties and runs the line.
  p.Type("se");
  (void)p.Press("tab");
  (void)p.Press("enter");
  // Tab left "servers " with its blank at the end, so this also shows that a trailing blank does
  // not hinder the run.
  EXPECT_FALSE(p.m().palette.open);
  EXPECT_EQ(p.m().palette.input.Value(), "");
  EXPECT_EQ(p.m().screen.current, &serversPane);
  EXPECT_EQ(p.m().screen.focus, contentFocus);
}

// Each line from a fresh UI (signed in, idle, on Home): what it shows and
// what it returns.
TEST(PaletteTest, EveryWord) {
  // One line of the table: `before` puts the fresh model into the state the line needs, `check`
  // gets the model after the run and the labels of the returned command.
  struct Case {
    const char* line;
    std::function<void(model&)> before;
    std::function<void(const model&, const Labels&)> check;
  };
  const auto none = [](model&) {};
  // Builds a check that pane `p` is shown with the focus where enterPane leaves it: in the
  // content, except on Home, where the header keeps it. The pointer is captured by value because
  // the check outlives this call.
  const auto on = [](const pane* p) {
    return [p](const model& m, const Labels&) {
      EXPECT_EQ(m.screen.current, p);
      EXPECT_EQ(m.screen.focus, p == &homePane ? headerFocus : contentFocus);
    };
  };
  const auto says = [](std::string text) {
    return
        [text](const model&, const Labels& l) { EXPECT_TRUE(Has(l, "notice:" + text)) << ::testing::PrintToString(l); };
  };
  // Compares the full list, so a teardown or a save returned beside the quit would fail.
  const auto quits = [](const model&, const Labels& l) { EXPECT_EQ(l, Labels{"quit"}); };
  // Two servers for the lines that need a list. The address given to the first is from the block
  // reserved for documentation, so it names no real host.
  const auto servers = [](model& m) {
    m.list.servers = {models::testing::Server("de-fra-1", {.location = "DE", .city = "Frankfurt"}),
                      models::testing::Server("nl-ams-2", {.location = "NL", .city = "Amsterdam"})};
    m.list.servers[0].PublicIP = "192.0.2.1";
  };
  // The order of the lines does not matter, as each gets a new UI. Lines with the same word differ
  // in their starting state or in their arguments.
  const Case cases[] = {
      {"", none,
       [](const model& m, const Labels& l) {
         EXPECT_TRUE(l.empty());
         EXPECT_EQ(m.screen.current, &homePane);
       }},
      {"    ", none, [](const model&, const Labels& l) { EXPECT_TRUE(l.empty()); }},
      {"SERVERS", none, on(&serversPane)},
      {"list", none, on(&serversPane)},
      {"rece", none, on(&serversPane)},
      {"status", [](model& m) { m.screen.current = &settingsPane; }, on(&homePane)},
      {"account", none,
       [](const model& m, const Labels& l) {
         // Settings is shown through its switch, whose `shown` hook returns the canary fetch.
         // Other lines that land on Settings can carry this label too, so they look for single
         // labels or count them.
         EXPECT_EQ(m.screen.current, &settingsPane);
         EXPECT_EQ(l, Labels{"fetchCanary"}) << "the canary re-check of the switch";
       }},
      {"canary", none, on(&settingsPane)},
      {"zz", none, says("unknown command: zz")},
      {"Favor it", none, says("unknown command: favor")},
      {"connect", none, [](const model& m, const Labels&) { EXPECT_EQ(m.busy.label, "Connecting"); }},
      {"up de-fra-1 nl-ams-2", none,
       [](const model& m, const Labels&) { EXPECT_EQ(m.busy.label, "Connecting to de-fra-1"); }},
      {"c --exit-server", none,
       [](const model& m, const Labels& l) {
         // The id holds nothing but letters and hyphens and is refused all the same. The refusal
         // comes before any action starts, which the empty busy label shows.
         EXPECT_TRUE(m.busy.label.empty());
         EXPECT_TRUE(
             Has(l, "notice:invalid server id \u201c--exit-server\u201d \u2014 letters, digits and hyphens only"));
       }},
      {"down", [](model& m) { m.tunnel.link.Up = true; },
       [](const model& m, const Labels&) { EXPECT_EQ(m.busy.action, "disconnect"); }},
      {"ping", none,
       [](const model& m, const Labels& l) {
         // With no servers loaded there is nothing to measure, and the flag must stay off: left
         // on, it would block the next ping, as the case with a running sweep shows.
         EXPECT_TRUE(l.empty());
         EXPECT_FALSE(m.list.pinging);
       }},
      {"ping", servers,
       [](const model& m, const Labels& l) {
         EXPECT_TRUE(m.list.pinging);
         EXPECT_FALSE(l.empty());
       }},
      {"ping", [&](model& m) { servers(m), m.list.pinging = true; },
       [](const model&, const Labels& l) { EXPECT_TRUE(l.empty()) << "a sweep runs"; }},
      {"favourite", none,
       [](const model& m, const Labels& l) {
         EXPECT_TRUE(l.empty()) << "nothing selected off the Servers pane";
         EXPECT_TRUE(m.run.cfg->FavoriteServers.empty());
       }},
      {"fav de-fra-1", none,
       [](const model& m, const Labels&) {
         // The server list is empty in this case, so an id given by name is stored without being
         // looked up there.
         EXPECT_EQ(m.run.cfg->FavoriteServers, std::vector<std::string>{"de-fra-1"});
       }},
      {"favorite", [&](model& m) { servers(m), m.screen.current = &serversPane, m.list.cursor = 1; },
       [](const model& m, const Labels&) {
         // Without an id the server under the cursor is taken, here place 1, and only because the
         // Servers pane is shown.
         EXPECT_EQ(m.run.cfg->FavoriteServers, std::vector<std::string>{"nl-ams-2"});
       }},
      {"fav ../x;rm", none,
       [](const model& m, const Labels& l) {
         EXPECT_TRUE(m.run.cfg->FavoriteServers.empty());
         EXPECT_TRUE(Has(l, "notice:invalid server id \u201c../x;rm\u201d \u2014 letters, digits and hyphens only"));
       }},
      {"scope", none,
       [](const model& m, const Labels&) {
         // A bare "scope" steps to the next one, 0 to 1 here. The next case starts at 2 and lands
         // on 0, so the cycle has three. A named scope ignores case, and an unknown name falls
         // back to 0.
         EXPECT_EQ(m.list.scope, 1);
         EXPECT_EQ(m.screen.current, &serversPane);
       }},
      {"scope", [](model& m) { m.list.scope = 2; }, [](const model& m, const Labels&) { EXPECT_EQ(m.list.scope, 0); }},
      {"scope P2P", none, [](const model& m, const Labels&) { EXPECT_EQ(m.list.scope, 2); }},
      {"scope nonsense", [](model& m) { m.list.scope = 1; },
       [](const model& m, const Labels&) { EXPECT_EQ(m.list.scope, 0); }},
      {"refresh", none, [](const model&, const Labels& l) { EXPECT_TRUE(Has(l, "fetchServers")); }},
      {"lo", none,
       [](const model& m, const Labels&) {
         EXPECT_TRUE(m.form.open);
         EXPECT_EQ(m.screen.current, &settingsPane);
       }},
      {"log", none,
       [](const model& m, const Labels& l) {
         // An exact word beats completion: "log" would complete to login, yet it runs its own row.
         // Opening reads the log at once, and the same word closes it again without a command.
         EXPECT_TRUE(m.shown.log);
         EXPECT_EQ(l, Labels{"readSessionLog"});
       }},
      {"log", [](model& m) { m.shown.log = true; },
       [](const model& m, const Labels& l) {
         EXPECT_FALSE(m.shown.log);
         EXPECT_TRUE(l.empty());
       }},
      {"logout", none, [](const model& m, const Labels&) { EXPECT_FALSE(m.question.text.empty()); }},
      {"reg", none, [](const model& m, const Labels&) { EXPECT_TRUE(m.form.open); }},
      {"2fa", none,
       [](const model& m, const Labels&) {
         // Either outcome passes, a form or a question, since the point is only that the row
         // acted.
         EXPECT_TRUE(m.form.open || !m.question.text.empty()) << "the two-factor row ran";
       }},
      {"plan", none,
       [](const model& m, const Labels&) {
         EXPECT_EQ(m.overlays.panel.kind, planPanel);
         EXPECT_EQ(m.screen.current, &settingsPane);
       }},
      {"u", [](model& m) { m.overlays.pk.open = true; },
       [](const model& m, const Labels&) {
         // The passkeys overlay was open before the line ran, so this checks that it is closed
         // when the plan panel takes its place.
         EXPECT_EQ(m.overlays.panel.kind, planPanel);
         EXPECT_FALSE(m.overlays.pk.open);
       }},
      {"compatibility", [](model& m) { m.screen.current = &settingsPane; },
       [](const model& m, const Labels&) {
         EXPECT_TRUE(m.settings.compatOpen);
         EXPECT_EQ(m.settings.cursor, 0);
         // closeCompat changes the model and the check holds a const one, so the way back is tried
         // on a copy.
         model back = m;
         closeCompat(back);
         EXPECT_EQ(CurrentKey(back), "compat") << "esc returns to the compat row";
       }},
      {"split", none,
       [](const model& m, const Labels&) {
         EXPECT_TRUE(m.settings.split.open);
         EXPECT_EQ(m.screen.current, &settingsPane);
         EXPECT_EQ(CurrentKey(m), "split");
       }},
      {"split ADD firefox", none,
       [](const model& m, const Labels&) {
         // The word after "split" is matched with its case, unlike the command itself: "ADD" opens
         // the page and adds nothing.
         EXPECT_TRUE(m.settings.split.open);
         EXPECT_TRUE(m.run.cfg->SplitTunnelApps.empty());
       }},
      {"split add", none,
       [](const model& m, const Labels&) {
         EXPECT_TRUE(m.settings.split.open);
         EXPECT_TRUE(m.run.cfg->SplitTunnelApps.empty());
       }},
      {"split add firefox --private-window", none,
       [](const model& m, const Labels&) {
         EXPECT_TRUE(m.settings.split.open);
         // Only the first word after "add" is the app; "--private-window" is dropped and not
         // stored with it.
         EXPECT_EQ(m.run.cfg->SplitTunnelApps, std::vector<std::string>{"firefox"});
       }},
      {"split remove firefox",
       [](model& m) {
         m.run.cfg->SplitTunnelApps = {"firefox", "curl"};
       },
       [](const model& m, const Labels&) { EXPECT_EQ(m.run.cfg->SplitTunnelApps, std::vector<std::string>{"curl"}); }},
      {"support", none,
       [](const model& m, const Labels&) {
         EXPECT_EQ(m.overlays.panel.kind, supportPanel);
         EXPECT_EQ(CurrentKey(m), "support");
       }},
      {"privacy", none,
       [](const model& m, const Labels& l) {
         EXPECT_EQ(m.screen.current, &settingsPane);
         EXPECT_EQ(CurrentKey(m), "privacy");
         // The switch to Settings accounts for one label, as "account" shows, so a second one
         // means that the privacy row returned something of its own.
         EXPECT_GE(l.size(), 2u);
       }},
      {"t", none, [](const model& m, const Labels&) { EXPECT_EQ(CurrentKey(m), "terms"); }},
      {"v", none, [](const model& m, const Labels&) { EXPECT_EQ(CurrentKey(m), "version"); }},
      {"help", none,
       [](const model& m, const Labels& l) {
         EXPECT_TRUE(m.shown.help);
         EXPECT_TRUE(l.empty());
       }},
      {"he", [](model& m) { m.shown.help = true; }, [](const model& m, const Labels&) { EXPECT_FALSE(m.shown.help); }},
      {"quit", [](model& m) { m.tunnel.link.Up = true; },
       [&](const model& m, const Labels& l) {
         quits(m, l);
         EXPECT_TRUE(m.question.text.empty()) << "nothing asked, nothing torn down";
         EXPECT_TRUE(m.busy.label.empty());
       }},
      {"EXIT", none, quits},
      {"q", none, quits},
      {"settings", none, on(&settingsPane)},
      {"recover", none, [](const model& m, const Labels&) { EXPECT_TRUE(m.form.open); }},
      {"phrase", none, [](const model& m, const Labels&) { EXPECT_TRUE(m.form.open); }},
      {"passkeys", none, [](const model& m, const Labels&) { EXPECT_TRUE(m.overlays.pk.open); }},
      {"devices", none, [](const model& m, const Labels&) { EXPECT_TRUE(m.overlays.dev.open); }},
  };
  std::set<const paletteCommand*> ran;  // the row each line's word picks, as runCommand does
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.line + "\"");
    // Built anew for each line, so no pane, overlay or setting carries over from the one before.
    Palette p;
    c.before(p.m());
    const Labels l = p.Run(c.line);
    c.check(p.m(), l);
    // Cuts the word as the run does: "Favor it" gives "favor", and a line without a blank is taken
    // whole, because substr accepts npos as its length.
    const std::string word = core::AsciiLower(std::string_view(c.line).substr(0, std::string_view(c.line).find(' ')));
    // The exact row goes first and completion second, so "log" counts for its own row and "lo" for
    // login. A line that names no row adds a null pointer, which equals no row of the table.
    ran.insert(findCommand(word) != nullptr ? findCommand(word) : findCommand(completeCommand(word)));
  }
  // A row added to the table without a line above fails here, which keeps the list of cases
  // complete.
  for (const paletteCommand& c : paletteCommands()) EXPECT_TRUE(ran.contains(&c)) << c.word << " has no line here";
}

// Signed out, the account commands still show Settings and say why
// nothing else happened.
TEST(PaletteTest, SignedOut) {
  for (const char* line : {"logout", "phrase", "2fa", "totp"}) {
    SCOPED_TRACE(line);
    Palette p;
    // Has to be set before the run, since the command decides by it whether to open its form or
    // question.
    p.ui.tokens = false;
    const Labels l = p.Run(line);
    EXPECT_EQ(p.m().screen.current, &settingsPane);
    EXPECT_TRUE(Has(l, "notice:sign in first \u2014 press l")) << ::testing::PrintToString(l);
    EXPECT_TRUE(p.m().question.text.empty());
    EXPECT_FALSE(p.m().form.open);
  }
}

TEST(PaletteTest, Settings) {
  {
    Palette p;
    // Set to on first, so that "off" is a real change whatever the default is.
    p.m().run.cfg->KillSwitch = true;
    const Labels l = p.Run("settings kill-switch off");
    EXPECT_FALSE(p.m().run.cfg->KillSwitch);
    EXPECT_TRUE(Has(l, "notice:kill switch off: if the tunnel drops, traffic leaves in the clear"))
        << ::testing::PrintToString(l);
    EXPECT_EQ(CurrentKey(p.m()), "kill-switch");
    // The change is written once, and the saved copy holds the new value as well as the settings
    // in memory.
    EXPECT_EQ(p.ui.saves, 1);
    EXPECT_FALSE(p.ui.saved.KillSwitch);
  }
  {
    // Keys are exact; the pane has switched all the same.
    Palette p;
    // The notice repeats the key as typed, whereas an unknown command is shown in lower case.
    EXPECT_TRUE(Has(p.Run("settings Theme dark"), "notice:unknown setting: Theme"));
    EXPECT_EQ(p.m().screen.current, &settingsPane);
    EXPECT_TRUE(p.m().run.cfg->Theme.empty());
    EXPECT_EQ(p.ui.saves, 0);
  }
  {
    // A key alone only switches; the value is every later word, joined by
    // single blanks.
    Palette p;
    EXPECT_EQ(p.Run("config theme"), Labels{"fetchCanary"});
    // The run before left Settings on screen, so no canary fetch is expected this time and the one
    // label concerns the value. The key is "dns-server", and the rest shrinks to "1.2.3 4".
    const Labels l = p.Run("settings  dns-server   1.2.3   4 ");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l.front().find("1.2.3 4"), std::string::npos) << l.front();
    EXPECT_EQ(CurrentKey(p.m()), "dns-server");
  }
  {
    // A row of the compatibility page opens that page.
    Palette p;
    (void)p.Run("settings stealth on");
    // The page has to be open for the cursor to reach the row, as "stealth" is found there and not
    // on the main list.
    EXPECT_TRUE(p.m().settings.compatOpen);
    EXPECT_TRUE(p.m().run.cfg->Obfuscation);
    EXPECT_EQ(CurrentKey(p.m()), "stealth");
  }
}

}  // namespace
}  // namespace veltra::tui
