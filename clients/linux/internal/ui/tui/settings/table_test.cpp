// Every setting given good and bad values: what it stores, the notice it
// gives, what is saved and pushed, and the choice lists built from the
// server list.
#include "ui/tui/settings/table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/config_testing.h"
#include "models/server_testing.h"
#include "privilege/fake_host_testing.h"
#include "testing/support/support.h"
#include "ui/notify/notify.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/settings/action_rows.h"
#include "ui/tui/settings/apply.h"
#include "ui/tui/settings/choices.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::TestUI;

// The notice among the commands applySetting returned, run.
noticeMsg NoticeOf(const loop::Cmd& cmd) {
  // A search from position 0 that must match at 0 is a prefix test. The command may itself be the
  // notice, or a group holding it; only direct children are looked at, not deeper ones.
  if (cmd.Label().rfind("notice:", 0) == 0) return *cmd.Run().As<noticeMsg>();
  for (const auto& c : cmd.Children()) {
    if (c.Label().rfind("notice:", 0) == 0) return *c.Run().As<noticeMsg>();
  }
  // Records the failure without stopping the test; the default notice returned next then goes into
  // the caller's own checks.
  ADD_FAILURE() << "no notice";
  return {};
}

// Saves are recorded by TestUI, never written to a file.
class SettingsTest : public ::testing::Test {
 protected:
  loop::Cmd Set(const std::string& key, const std::string& value) {
    const setting* s = settingFor(key);
    EXPECT_NE(s, nullptr) << key;
    // EXPECT_NE lets the test go on, so an unknown key must not be dereferenced. The empty command
    // returned instead makes NoticeOf fail too.
    return s != nullptr ? applySetting(ui.m, value, *s) : loop::Cmd();
  }

  // GoogleTest builds a new fixture for each test, so settings, save counts and connection state
  // do not carry over between them.
  TestUI ui;
};

// Each case runs the whole path from settingFor through applySetting, then checks the notice, the
// stored field and the save count together. A case with level `bad` must leave the field at its
// starting value.
TEST_F(SettingsTest, EveryRowParsesAndRefuses) {
  struct Case {
    const char* key;
    const char* value;
    const char* text;
    noticeLevel level;
    std::function<bool(const config::Config&)> stored;
  };
  const auto ok = noticeLevel::success;
  const auto bad = noticeLevel::error;
  // The exit cases rely on the start state set in the loop: defaults plus the pinned node
  // de-fra-01. So `ch` must store CH and drop the pin, `DE` equals the default country and must
  // keep it, and `off` clears both.
  const Case cases[] = {
      {"kill-switch", "off", "kill switch off: if the tunnel drops, traffic leaves in the clear", noticeLevel::warning,
       [](const auto& c) { return !c.KillSwitch; }},
      // A typo is refused, never read as off.
      {"kill-switch", "offf", "kill-switch takes on or off, not \"offf\"", bad,
       [](const auto& c) { return c.KillSwitch; }},
      {"kill-switch", "", "kill-switch takes on or off, not \"\"", bad, [](const auto& c) { return c.KillSwitch; }},
      {"padding", " ENABLED ", "Traffic padding = on", ok, [](const auto& c) { return c.Padding; }},
      {"stealth", "yes", "Stealth mode = on", ok, [](const auto& c) { return c.Obfuscation; }},
      {"allow-lan", "nope", "allow-lan takes on or off, not \"nope\"", bad, [](const auto& c) { return !c.AllowLAN; }},
      {"multihop", "1", "Multi-hop = on", ok, [](const auto& c) { return c.MultiHop; }},
      {"notifications", "disabled", "Notifications = off", ok, [](const auto& c) { return c.NotificationsOff; }},
      {"exit-country", "ch", "Exit country = CH", ok,
       [](const auto& c) { return c.ExitCountry == "CH" && c.ExitServerID.empty(); }},
      {"exit-country", "DE", "Exit country = DE", ok, [](const auto& c) { return c.ExitServerID == "de-fra-01"; }},
      {"exit-country", "off", "Exit country = ", ok,
       [](const auto& c) { return c.ExitCountry.empty() && c.ExitServerID.empty(); }},
      {"exit-country", "Germany",
       "invalid exit country \"Germany\": must be a 2-letter country code (e.g. CH, US), or \"off\" to clear", bad,
       [](const auto& c) { return c.ExitCountry == "DE"; }},
      {"exit-server", "AUTO", "Exit node = auto", ok, [](const auto& c) { return c.ExitServerID.empty(); }},
      {"exit-server", "a b",
       "invalid server id \"a b\": letters, digits and hyphens only (e.g. ch-zurich-01), or \"auto\" to let the API "
       "pick",
       bad, [](const auto& c) { return c.ExitServerID == "de-fra-01"; }},
      {"dns-server", " 1.1.1.1 ", "DNS server = Cloudflare (1.1.1.1)", ok,
       [](const auto& c) { return c.DNSServer == "1.1.1.1"; }},
      {"dns-server", "192.0.2.53", "DNS server = Custom (192.0.2.53)", ok,
       [](const auto& c) { return c.DNSServer == "192.0.2.53"; }},
      {"dns-server", "1.2.3", "invalid DNS server \"1.2.3\": must be an IP address, e.g. 10.0.0.1", bad,
       [](const auto& c) { return c.DNSServer == "10.0.0.1"; }},
      {"dns-server", "  ", "DNS server cannot be empty \u2014 pick a resolver (the default is 10.0.0.1)", bad,
       [](const auto& c) { return c.DNSServer == "10.0.0.1"; }},
      {"theme", "Theme", "theme must be one of: system, dark, light", bad,
       [](const auto& c) { return c.Theme.empty(); }},
      {"theme", "LIGHT", "Theme = light", ok, [](const auto& c) { return c.Theme == "light"; }},
  };
  for (const auto& c : cases) {
    // Names the key and value in failure messages, as the checks below are shared by the whole
    // table.
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    // Reset for each case, so the count below is exactly what this one value caused.
    ui.saves = 0;
    *ui.m.run.cfg = config::DefaultConfig();
    // A pinned node shows whether a case cleared the id or left it alone, which an empty id could
    // not.
    ui.m.run.cfg->ExitServerID = "de-fra-01";
    const noticeMsg n = NoticeOf(Set(c.key, c.value));
    EXPECT_EQ(n.text, c.text);
    EXPECT_EQ(n.level, c.level);
    EXPECT_TRUE(c.stored(*ui.m.run.cfg));
    // Saved exactly when accepted; a refusal writes nothing.
    EXPECT_EQ(ui.saves, c.level != bad ? 1 : 0);
    if (c.level != bad) {
      // The saved copy must equal the whole configuration in memory, not just the field that was
      // set.
      EXPECT_EQ(ui.saved, *ui.m.run.cfg);
    }
  }
  // The palette is global to the process, and the last case switched it to light; this puts dark
  // back for the tests that follow.
  applyTheme("dark");
}

TEST_F(SettingsTest, ARefusedValueKeepsTheSettingsInMemory) {
  // Memory holds unsaved changes: a refusal must not put the file's values
  // or the defaults in memory, where the next save would write them.
  ui.m.run.cfg->KillSwitch = false;
  // None of these three values is a default, so a reset to the defaults would show up in the
  // comparison below.
  ui.m.run.cfg->ExitCountry = "CH";
  ui.m.run.cfg->DNSServer = "9.9.9.9";
  const config::Config before = *ui.m.run.cfg;
  EXPECT_EQ(NoticeOf(Set("dns-server", "not-an-ip")).level, noticeLevel::error);
  // Compares the full record: the kill switch and the country must survive a refusal on the DNS
  // row.
  EXPECT_EQ(*ui.m.run.cfg, before);
  EXPECT_EQ(ui.saves, 0);
}

TEST_F(SettingsTest, WhileConnected) {
  // With the link up, an accepted change to a row that affects the tunnel has to mark the settings
  // as out of date.
  ui.m.tunnel.link.Up = true;
  struct Case {
    const char* key;
    const char* value;
    const char* text;
    noticeLevel level;
    bool dirty;
  };
  // The kill switch keeps its warning level and text and gains the reconnect remark, while padding
  // drops from success to info. Theme and notifications have `tunnel` false, so their notices stay
  // as when disconnected.
  const Case cases[] = {
      {"kill-switch", "off",
       "kill switch off: if the tunnel drops, traffic leaves in the clear \u2014 reconnect to apply",
       noticeLevel::warning, true},
      {"padding", "on", "Traffic padding = on \u2014 reconnect to apply", noticeLevel::info, true},
      {"theme", "dark", "Theme = dark", noticeLevel::success, false},
      {"notifications", "on", "Notifications = on", noticeLevel::success, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Both fields are cleared each time; otherwise the mark left by the first two cases would make
    // the last two fail.
    ui.m.settings.dirty = false;
    ui.m.settings.dirtyAt = {};
    const noticeMsg n = NoticeOf(Set(c.key, c.value));
    EXPECT_EQ(n.text, c.text);
    EXPECT_EQ(n.level, c.level);
    EXPECT_EQ(ui.m.settings.dirty, c.dirty);
    // The time is the test clock's exactly when the mark is set. For the other rows it has to stay
    // at the cleared value.
    EXPECT_EQ(ui.m.settings.dirtyAt == ui.clock, c.dirty);
    // Ties the helper to the observed effect, so the two cannot disagree about which rows concern
    // the tunnel.
    EXPECT_EQ(affectsTunnel(c.key), c.dirty);
  }
}

TEST_F(SettingsTest, SaveFailureKeepsTheValueAndSendsNothing) {
  // Makes the recorded save fail, while the value itself is valid and passes its setter.
  ui.saveErr = core::Error("write config.json: Is a directory");
  const loop::Cmd cmd = Set("kill-switch", "off");
  const noticeMsg n = NoticeOf(cmd);
  EXPECT_EQ(n.level, noticeLevel::error);
  EXPECT_EQ(n.text, "save settings: write config.json: Is a directory");
  // The new value stays in memory although the file was not written, unlike a refused value, which
  // never gets there.
  EXPECT_FALSE(ui.m.run.cfg->KillSwitch);
  // The error notice is the single command left. The account must not be sent a value that the
  // local file does not hold.
  EXPECT_EQ(loop::Labels(cmd).size(), 1u);  // no account push
}

TEST_F(SettingsTest, PushesOnlyWhatTheAccountStores) {
  // kill-switch has a `syncField`, so a push follows the notice. The exact list comparison also
  // fixes that order.
  EXPECT_EQ(loop::Labels(Set("kill-switch", "on")),
            (std::vector<std::string>{"notice:Kill switch = on", "syncSettings"}));
  // multihop has no `syncField`: it is saved and gives its notice, but no push is queued.
  EXPECT_EQ(loop::Labels(Set("multihop", "on")), (std::vector<std::string>{"notice:Multi-hop = on"}));
  ui.tokens = false;  // signed out: saved here only
  EXPECT_EQ(loop::Labels(Set("padding", "on")), (std::vector<std::string>{"notice:Traffic padding = on"}));

  config::Config c = config::DefaultConfig();
  c.DNSServer = "1.1.1.1";
  // A public address passes through the row's own `syncValue` and is sent unchanged under
  // custom_dns.
  EXPECT_EQ(accountSettings("dns-server", c), (std::map<std::string, core::Json>{{"custom_dns", "1.1.1.1"}}));
  c.DNSServer = "10.0.0.1";  // private: not a resolver the account can use
  // The field is still sent, with an empty string, rather than left out, so a resolver pushed
  // earlier does not stay in the account.
  EXPECT_EQ(accountSettings("dns-server", c), (std::map<std::string, core::Json>{{"custom_dns", ""}}));
  c.Padding = true;
  // padding sets no `syncValue` of its own, so this checks the one `toggle` fills in: a JSON
  // boolean, not the text on.
  EXPECT_EQ(accountSettings("padding", c), (std::map<std::string, core::Json>{{"traffic_padding", true}}));
  // These are the rows without a `syncField`; one that gains it by mistake would start sending a
  // local choice to the account.
  for (const char* local : {"multihop", "exit-country", "exit-server", "allow-lan", "notifications", "theme"}) {
    EXPECT_TRUE(accountSettings(local, c).empty()) << local;
  }
}

// What a row changes reaches config.json and comes back from it, for every
// row: given a value other than its default and saved as the app saves, the
// file read back holds it. A field missing from the file's member list
// would work on screen and never be saved.
TEST(SettingsFile, EveryRowIsSavedAndReadBack) {
  // Declaration order matters: locals are destroyed in reverse, so the host goes before the
  // sandbox it was made from, and the temporary directory goes last.
  veltra::testing::TempDir tmp;
  config::testing::Sandbox box{tmp.path()};
  privilege::ScopedHost host{box.machine.MakeHost()};
  TestUI ui;
  // Replaces the recording save with the real one, so the values pass through the writer and the
  // reader of the configuration file.
  ui.m.fx.save = [](config::Config& c) { return config::SaveMerged(c); };
  using models::testing::Server;
  // The exit rows build their choices from this list. With it empty, exit-country would offer just
  // Custom, whose value is empty, and no usable value could be found.
  ui.m.list.servers = {Server("de-fra-01", {.location = "DE", .city = "Frankfurt"}),
                       Server("ch-zrh-01", {.location = "CH", .city = "Zurich"})};
  const config::Config defaults = config::DefaultConfig();
  // Going through the notifications row changes the process-wide switch, so its state is kept for
  // the end.
  const bool notifying = notify::Enabled();
  // Walks the table itself, so a new row is covered without adding a case here.
  for (const setting& s : settingsTable()) {
    SCOPED_TRACE(s.key);
    *ui.m.run.cfg = defaults;
    // Read through storedValue, not the shown label, so it can be compared with the values of the
    // choices.
    const std::string before = storedValue(s, defaults);
    // A toggle the other way; any other row its first choice that differs.
    std::string value;
    if (s.kind == settingKind::toggle) {
      // Flips whatever the default is: kill-switch defaults to on and is given off, padding the
      // reverse.
      value = s.get(defaults) == "on" ? "off" : "on";
    } else {
      for (const auto& c : choicesFor(s, ui.m)) {
        // An empty value marks the Custom entry, which asks for typed text, so it is skipped. For
        // exit-country the default is DE, and CH is taken.
        if (!c.value.empty() && c.value != before) {
          value = c.value;
          break;
        }
      }
    }
    // Stops the test here, since a row without a second value would make the checks below say
    // nothing.
    ASSERT_FALSE(value.empty()) << "no value other than the default";
    EXPECT_NE(NoticeOf(applySetting(ui.m, value, s)).level, noticeLevel::error);
    const std::string set = storedValue(s, *ui.m.run.cfg);
    // Without this, a setter that did nothing would pass, because the default would be read back
    // as the default.
    ASSERT_NE(set, before);
    auto loaded = config::Load();
    ASSERT_TRUE(loaded) << loaded.error().Message();
    // Compares the value loaded from disk with the one in memory, both through the row's own
    // getter.
    EXPECT_EQ(storedValue(s, *loaded), set);
  }
  // Undoes the two global effects of the loop, the palette and the notification switch, so later
  // tests do not depend on it.
  applyTheme("dark");
  notify::SetEnabled(notifying);
}

// The pages list the rows by the places the rows carry: each block in its
// own order (not the table's), and every row of both tables in one block.
TEST(SettingsPlaces, BlocksListTheirRowsInPageOrder) {
  using V = std::vector<std::string>;
  // `split` is an action row between value rows, so this also checks that both tables are merged
  // by rank and not simply joined.
  EXPECT_EQ(compatConnectionKeys(), (V{"kill-switch", "allow-lan", "notifications", "split", "dns-server"}));
  EXPECT_EQ(compatPrivacyKeys(), (V{"padding", "stealth", "dns-blocking", "multihop", "exit-country", "exit-server"}));
  EXPECT_EQ(aboutKeys(), (V{"support", "privacy", "terms", "version"}));
  // The actions are gathered after the value rows, yet compat comes before theme here: the rank
  // decides, not the order of gathering.
  EXPECT_EQ(blockKeys(settingsBlock::app), (V{"compat", "theme"}));
  EXPECT_TRUE(blockKeys(settingsBlock::none).empty());
  size_t placed = 0;
  // Adds up the four real blocks. A row left in `none` would make the sum fall short of the two
  // tables' sizes.
  for (auto b : {settingsBlock::app, settingsBlock::about, settingsBlock::connection, settingsBlock::privacy}) {
    placed += blockKeys(b).size();
  }
  EXPECT_EQ(placed, settingsTable().size() + settingsActionTable().size());
}

// Joins label, value and note into one string, so a whole list can be compared at once and a
// failure prints all three.
std::vector<std::string> ChoiceRows(const std::vector<choiceItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label + "|" + i.value + "|" + i.note);
  return out;
}

TEST(SettingsChoices, ExitCountriesAndNodes) {
  TestUI ui;
  model& m = ui.m;
  // With no servers known, the list still offers the entry for typing a code; its empty value
  // shows as the gap between the bars.
  EXPECT_EQ(ChoiceRows(exitCountryChoices(m)), (std::vector<std::string>{"Custom||any two-letter country code"}));
  m.run.cfg->ExitCountry = "";
  EXPECT_EQ(ChoiceRows(exitServerChoices(m)), (std::vector<std::string>{"Auto|auto|pick an exit country first"}));
  // The stored code has spaces and lower case on purpose: the expected text names DE, so it must
  // be normalised before use.
  m.run.cfg->ExitCountry = " de ";
  EXPECT_EQ(ChoiceRows(exitServerChoices(m)),
            (std::vector<std::string>{"Auto|auto|no online node in DE \u2014 the connect will be refused"}));

  using models::testing::Server;
  // The list is out of order and mixes `de` with `DE`, so it tests sorting and grouping by
  // country. The location xyz has three letters and is not a valid code.
  m.list.servers = {Server("de-ber-02", {.location = "de", .city = "Berlin", .load = 0.426}),
                    Server("ch-zrh-01", {.location = "CH", .city = "Zurich", .load = 0.426}),
                    Server("de-fra-01", {.location = "DE", .city = "Frankfurt", .load = 0.426}),
                    Server("de-ber-01", {.location = "DE", .city = "Berlin", .load = 0.05}),
                    Server("de-off-01", {.location = "DE", .city = "Aachen"}),
                    Server("xx-1", {.location = "xyz", .city = "Nowhere", .load = 0.426})};
  // Index 4 is de-off-01. Offline, it must be missing from both the country's count and the node
  // choices.
  m.list.servers[4].Online = false;
  const auto countries = ChoiceRows(exitCountryChoices(m));
  // Four entries: the group for unusable locations, CH, DE and the Custom entry at the end.
  ASSERT_EQ(countries.size(), 4u);
  EXPECT_EQ(countries[0], "--  --|--|1 node");  // a location that is not two letters
  // Only the start is compared, which fixes the position and the code but leaves the rest of the
  // label open.
  EXPECT_EQ(countries[1].substr(0, 4), "CH  ");
  // Cuts the label off at the first bar. The three nodes are de-ber-02, de-fra-01 and de-ber-01;
  // the lower-case location is counted and the offline one is not.
  EXPECT_EQ(countries[2].substr(countries[2].find('|')), "|DE|3 nodes");
  // Same city keeps the list's order; loads truncate.
  EXPECT_EQ(ChoiceRows(exitServerChoices(m)),
            (std::vector<std::string>{"Auto|auto|the API picks the lowest-load node", "Berlin|de-ber-02|de-ber-02  42%",
                                      "Berlin|de-ber-01|de-ber-01  5%", "Frankfurt|de-fra-01|de-fra-01  42%"}));
  // Checks the two ends of the list, so resolvers can be added between them without changing this
  // test.
  EXPECT_EQ(ChoiceRows(dnsChoices()).front(), "Veltra DNS  10.0.0.1|10.0.0.1|private, no-log, inside the tunnel");
  EXPECT_EQ(ChoiceRows(dnsChoices()).back(), "Custom||any resolver reachable through the tunnel");
}

TEST(SettingsWords, ParseBoolAndPlural) {
  for (const char* t : {"1", "on", "YES", " true ", "Enable", "enabled"}) EXPECT_TRUE(parseBool(t)) << t;
  // `tru` and `onn` are near misses: words must match in full, not by a prefix. An empty text is
  // false as well.
  for (const char* t : {"", "off", "0", "tru", "onn"}) EXPECT_FALSE(parseBool(t)) << t;
  // Zero takes the plural form; one is the single count without the added s.
  EXPECT_EQ(plural(0, "node"), "0 nodes");
  EXPECT_EQ(plural(1, "node"), "1 node");
  EXPECT_EQ(plural(2, "app"), "2 apps");
  // Each key finds its own row, in neither table a second time.
  for (const setting& s : settingsTable()) EXPECT_TRUE(settingFor(s.key) == &s && !actionFor(s.key)) << s.key;
  // The same check from the other side. A key in both tables would be ambiguous on the pages,
  // where blockKeys returns keys from both without saying which table each came from.
  for (const settingsAction& a : settingsActionTable())
    EXPECT_TRUE(actionFor(a.key) == &a && !settingFor(a.key)) << a.key;
  // The value words ignore case, but the keys do not.
  EXPECT_EQ(settingFor("Kill-switch"), nullptr);  // keys are exact
}

}  // namespace
}  // namespace veltra::tui
