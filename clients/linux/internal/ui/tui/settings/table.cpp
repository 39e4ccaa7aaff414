/*
 * Builds the table of settings once, on first use, and answers lookups on it by key and by page
 * block. Each row carries closures over one configuration field: its setter parses or validates
 * the text first and touches the configuration only when that succeeds, and its getter gives the
 * text to show. The builders `toggle` and `choiceRow` fill in the common closures, and the row
 * functions then replace those that differ. Callers hold pointers and references into the static
 * tables, so these must not change after they are built.
 */
#include "ui/tui/settings/table.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "config/config.h"
#include "config/validate.h"
#include "core/text.h"
#include "ui/notify/notify.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/settings/action_rows.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

using config::Config;

// A toggle row over one flag of the settings; `s` holds what is said of
// the row.
setting toggle(setting s, bool Config::*field) {
  // Overwrites the kind, getter and setter of the row passed in, so a row that needs its own
  // getter or setter must replace it after this call or, like notificationsRow, not use it.
  s.kind = settingKind::toggle;
  s.get = [field](const Config& c) { return boolValue(c.*field); };
  // The key is copied into the closure because `s` is returned and the setter outlives this call;
  // it is needed for the refusal message.
  s.set = [field, key = s.key](Config& c, std::string_view v) -> core::Status {
    auto on = parseToggle(key, v);
    if (!on) return std::unexpected(on.error());
    c.*field = *on;
    return {};
  };
  // A synced toggle with no value of its own pushes its flag: kill-switch sends the boolean under
  // kill_switch. Without a `syncField`, as for multihop, `syncValue` stays unset.
  if (!s.syncField.empty() && !s.syncValue) s.syncValue = [field](const Config& c) { return core::Json(c.*field); };
  return s;
}

// A choice row over one text field: `validate` turns the typed or chosen
// value into the stored one or refuses it; `before` runs with the new value
// just before it is stored (for what follows from the change).
template <class Validate>
setting choiceRow(setting s, std::string Config::*field, Validate validate,
                  std::function<void(Config&, const std::string&)> before = {}) {
  // The getter set here returns the raw field. Rows whose field may be empty, or that show a
  // label, replace it afterwards.
  s.kind = settingKind::choice;
  s.get = [field](const Config& c) { return c.*field; };
  s.set = [field, validate, before](Config& c, std::string_view v) -> core::Status {
    auto value = validate(v);
    if (!value) return std::unexpected(value.error());
    // Runs while the field still holds the old value, so the hook can compare the two. It must
    // stay after the validation, or a refused value would already have had its effect.
    if (before) before(c, *value);
    c.*field = *value;
    return {};
  };
  return s;
}

using enum settingsBlock;

setting killSwitchRow() {
  return toggle({.key = "kill-switch",
                 .label = "Kill switch",
                 .help = "drop all traffic if the tunnel dies",
                 .place = {connection, 1},
                 .syncField = "kill_switch",
                 .warning =
                     [](const Config& c) {
                       // Depends on the value alone: an empty string while the switch is on, so
                       // turning it on gives the ordinary notice.
                       return c.KillSwitch ? std::string()
                                           : "kill switch off: if the tunnel drops, traffic leaves in the clear";
                     }},
                &Config::KillSwitch);
}

// The exit rows mean nothing without multi-hop: their cell says so.
std::string withoutMultiHop(const model& m, const std::string& shown) {
  // Empty means no remark, and the plain cell is drawn. A missing configuration counts as
  // multi-hop off.
  if (m.run.cfg != nullptr && m.run.cfg->MultiHop) return {};
  return dimStyle.Render(shown + "  multi-hop off");
}

setting exitCountryRow() {
  // The hook clears the pinned node only on a real change: going from DE to CH drops de-fra-01,
  // while setting DE again keeps it.
  setting s = choiceRow({.key = "exit-country",
                         .label = "Exit country",
                         .help = "country the traffic leaves the chain from",
                         .place = {privacy, 5}},
                        &Config::ExitCountry, config::ValidateExitCountry, [](Config& c, const std::string& code) {
                          // A node of the old country would not exit in the new one.
                          if (code != c.ExitCountry) c.ExitServerID.clear();
                        });
  // A function rather than a fixed list, since the countries offered depend on the servers in the
  // model at that moment.
  s.choicesFn = exitCountryChoices;
  s.cell = [](const model& m, const std::string& shown) {
    // This remark comes first: with multi-hop off, whether the country has an online node does not
    // matter.
    if (std::string off = withoutMultiHop(m, shown); !off.empty()) return off;
    // Once the server list is known, a country no online node exits in.
    if (shown.empty() || m.list.servers.empty() || !exitNodes(m).empty()) return std::string();
    // Reached with multi-hop on, a country set and a server list present but no exit node found.
    // An empty server list proves nothing, so it gives no warning.
    return valueStyle.Render(shown) + warnStyle.Render("  no online node");
  };
  return s;
}

setting exitServerRow() {
  setting s = choiceRow({.key = "exit-server",
                         .label = "Exit node",
                         .help = "pin the node the chain exits from, or Auto to let the API pick it",
                         .place = {privacy, 6}},
                        &Config::ExitServerID, config::ValidateServerID);
  // An unset id reads as auto. The row has no `stored`, so this is also the text matched against
  // the choices, and it has to equal the value of the Auto choice.
  s.get = [](const Config& c) { return c.ExitServerID.empty() ? std::string("auto") : c.ExitServerID; };
  s.choicesFn = exitServerChoices;
  s.cell = withoutMultiHop;
  return s;
}

setting dnsRow() {
  setting s = choiceRow({.key = "dns-server",
                         .label = "DNS server",
                         .help = "resolver used inside the tunnel",
                         .place = {connection, 5},
                         .syncField = "custom_dns",
                         // Only a public resolver is one the account can use.
                         .syncValue = [](const Config& c) { return core::Json(config::PublicDNS(c.DNSServer)); }},
                        &Config::DNSServer, config::ValidateDNSServer);
  s.get = [](const Config& c) { return config::DNSPresetLabel(c.DNSServer); };
  s.stored = [](const Config& c) {
    // The view points into `c.DNSServer` and is copied into a string before returning. A blank
    // address is matched as the default resolver.
    const std::string_view addr = core::TrimSpace(c.DNSServer);
    return addr.empty() ? std::string(config::kDefaultDNS) : std::string(addr);
  };
  s.choices = dnsChoices();
  return s;
}

setting notificationsRow() {
  // Not built with `toggle`, because the field is stored inverted: on means NotificationsOff is
  // false.
  setting s{.key = "notifications",
            .label = "Notifications",
            .help = "desktop alert when the tunnel connects, drops or blocks traffic",
            .kind = settingKind::toggle,
            .place = {connection, 3},
            .tunnel = false};
  s.get = [](const Config& c) { return boolValue(!c.NotificationsOff); };
  s.set = [](Config& c, std::string_view v) -> core::Status {
    auto on = parseToggle("notifications", v);
    if (!on) return std::unexpected(on.error());
    c.NotificationsOff = !*on;
    // Updates the running process along with the configuration. It follows the parse, so a refused
    // word changes neither: `disabled` stores true in NotificationsOff and passes false here.
    notify::SetEnabled(*on);
    return {};
  };
  return s;
}

setting themeRow() {
  // The hook repaints with the validated name as part of setting the value, so the palette changes
  // before anything is saved.
  setting s =
      choiceRow({.key = "theme",
                 .label = "Theme",
                 .help = "palette the app paints with; system follows the terminal background",
                 .place = {app, 2},
                 .tunnel = false},
                &Config::Theme, config::ValidateTheme, [](Config&, const std::string& name) { applyTheme(name); });
  // An empty field has to read as system, or no choice would match it.
  s.get = themeValue;
  s.choices = {{"System", "system", "follow the terminal background"},
               {"Dark", "dark", "for a dark terminal"},
               {"Light", "light", "for a light terminal"}};
  return s;
}

// The rows in their order; the pages place them by `place`, so a page
// need not follow it.
std::vector<setting> buildTable() {
  // This order decides a place within a block only when two rows share a rank, since blockKeys
  // sorts stably.
  return {
      killSwitchRow(),
      toggle({.key = "multihop",
              .label = "Multi-hop",
              .help = "three nodes instead of one: the API picks the entry and relay hops, the exit is yours",
              .place = {privacy, 4}},
             &Config::MultiHop),
      exitCountryRow(),
      exitServerRow(),
      toggle({.key = "stealth",
              .label = "Stealth mode",
              .help = "wrap WireGuard in a TLS stream",
              .place = {privacy, 2},
              .syncField = "obfuscation"},
             &Config::Obfuscation),
      toggle({.key = "padding",
              .label = "Traffic padding",
              .help = "mask packet sizes with cover traffic",
              .place = {privacy, 1},
              .syncField = "traffic_padding"},
             &Config::Padding),
      toggle({.key = "dns-blocking",
              .label = "DNS blocking",
              .help = "block ads and trackers at the resolver",
              .place = {privacy, 3},
              .syncField = "dns_blocking"},
             &Config::DNSBlocking),
      dnsRow(),
      toggle({.key = "allow-lan",
              .label = "Allow LAN",
              .help = "let printers and NAS through the kill switch",
              .place = {connection, 2}},
             &Config::AllowLAN),
      notificationsRow(),
      themeRow(),
  };
}

}  // namespace

const std::vector<setting>& settingsTable() {
  // A local static is built on the first call, and C++ makes that initialization thread-safe. It
  // lives until the program exits, which keeps the pointers from settingFor valid.
  static const std::vector<setting> table = buildTable();
  return table;
}

const setting* settingFor(std::string_view key) {
  for (const auto& s : settingsTable()) {
    // The address is that of the element in the static table, not of a copy, so callers may keep
    // it.
    if (s.key == key) return &s;
  }
  return nullptr;
}

const std::vector<std::string>& blockKeys(settingsBlock block) {
  // The tables are fixed, so each block's keys are gathered once.
  static const auto blocks = [] {
    std::array<std::vector<std::pair<int, std::string>>, kSettingsBlocks> placed;
    // The enumerator's value is the array index, so each block's value must be below
    // kSettingsBlocks.
    for (const auto& s : settingsTable()) placed[static_cast<size_t>(s.place.block)].emplace_back(s.place.rank, s.key);
    // Actions are added after the value rows, so on equal ranks the value row comes first.
    for (const auto& a : settingsActionTable()) {
      placed[static_cast<size_t>(a.place.block)].emplace_back(a.place.rank, a.key);
    }
    std::array<std::vector<std::string>, kSettingsBlocks> keys;
    for (size_t b = 0; b < kSettingsBlocks; ++b) {
      // Sorts on rank alone. The connection block gathers kill-switch 1, dns-server 5, allow-lan 2
      // and notifications 3 in table order; sorting puts allow-lan second and moves dns-server
      // behind notifications.
      std::stable_sort(placed[b].begin(), placed[b].end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (auto& p : placed[b]) keys[b].push_back(std::move(p.second));
    }
    return keys;
  }();
  return blocks[static_cast<size_t>(block)];
}

const std::vector<std::string>& compatConnectionKeys() { return blockKeys(settingsBlock::connection); }
const std::vector<std::string>& compatPrivacyKeys() { return blockKeys(settingsBlock::privacy); }
const std::vector<std::string>& aboutKeys() { return blockKeys(settingsBlock::about); }

std::vector<choiceItem> choicesFor(const setting& s, const model& m) {
  // A row's `choicesFn` wins even if it returns an empty list; the fixed `choices` are not a
  // fallback for that.
  return s.choicesFn ? s.choicesFn(m) : s.choices;
}

std::string storedValue(const setting& s, const config::Config& cfg) { return s.stored ? s.stored(cfg) : s.get(cfg); }

bool parseBool(std::string_view text) {
  // Anything unknown is false, so this cannot tell a typo from off. Setters go through parseToggle
  // for that reason.
  const std::string t = core::AsciiLower(core::TrimSpace(text));
  return t == "1" || t == "on" || t == "yes" || t == "true" || t == "enable" || t == "enabled";
}

core::Result<bool> parseToggle(std::string_view key, std::string_view text) {
  // Words for on are tried first, then those for off, and the rest fail: " ENABLED " becomes
  // `enabled` and gives true, while `offf` matches neither list.
  if (parseBool(text)) return true;
  const std::string t = core::AsciiLower(core::TrimSpace(text));
  if (t == "0" || t == "off" || t == "no" || t == "false" || t == "disable" || t == "disabled") return false;
  // Quotes the trimmed text in its original case, so the user sees what was typed.
  return core::Fail(fmt::format("{} takes on or off, not {}", key, core::Quote(core::TrimSpace(text))));
}

std::string boolValue(bool on) { return on ? "on" : "off"; }

std::string themeValue(const config::Config& cfg) { return cfg.Theme.empty() ? "system" : cfg.Theme; }

}  // namespace veltra::tui
