#include "ui/tui/settings/table.h"

#include <string>

#include <fmt/format.h>

#include "config/config.h"
#include "config/validate.h"
#include "core/text.h"
#include "ui/notify/notify.h"
#include "ui/tui/theme.h"

namespace veltra::tui {

namespace {

using config::Config;

// A toggle row over one flag of the settings.
setting toggle(std::string key, std::string label, std::string help, bool Config::*field) {
  setting s;
  s.key = key;
  s.label = std::move(label);
  s.help = std::move(help);
  s.kind = settingKind::toggle;
  s.get = [field](const Config& c) { return boolValue(c.*field); };
  s.set = [field, key](Config& c, std::string_view v) -> core::Status {
    auto on = parseToggle(key, v);
    if (!on) return std::unexpected(on.error());
    c.*field = *on;
    return {};
  };
  return s;
}

// A choice row over one text field: `validate` turns the typed or chosen
// value into the stored one or refuses it; `before` runs with the new value
// just before it is stored (for what follows from the change).
template <class Validate>
setting choiceRow(std::string key, std::string label, std::string help, std::string Config::*field, Validate validate,
                  std::function<void(Config&, const std::string&)> before = {}) {
  setting s{.key = std::move(key), .label = std::move(label), .help = std::move(help), .kind = settingKind::choice};
  s.get = [field](const Config& c) { return c.*field; };
  s.set = [field, validate, before](Config& c, std::string_view v) -> core::Status {
    auto value = validate(v);
    if (!value) return std::unexpected(value.error());
    if (before) before(c, *value);
    c.*field = *value;
    return {};
  };
  return s;
}

setting exitCountryRow() {
  setting s = choiceRow("exit-country", "Exit country", "country the traffic leaves the chain from",
                        &Config::ExitCountry, config::ValidateExitCountry, [](Config& c, const std::string& code) {
                          // A node of the old country would not exit in the new one.
                          if (code != c.ExitCountry) c.ExitServerID.clear();
                        });
  s.choicesFn = exitCountryChoices;
  return s;
}

setting exitServerRow() {
  setting s = choiceRow("exit-server", "Exit node", "pin the node the chain exits from, or Auto to let the API pick it",
                        &Config::ExitServerID, config::ValidateServerID);
  s.get = [](const Config& c) { return c.ExitServerID.empty() ? std::string("auto") : c.ExitServerID; };
  s.choicesFn = exitServerChoices;
  return s;
}

setting dnsRow() {
  setting s = choiceRow("dns-server", "DNS server", "resolver used inside the tunnel", &Config::DNSServer,
                        config::ValidateDNSServer);
  s.get = [](const Config& c) { return config::DNSPresetLabel(c.DNSServer); };
  s.stored = [](const Config& c) {
    const std::string_view addr = core::TrimSpace(c.DNSServer);
    return addr.empty() ? std::string(config::kDefaultDNS) : std::string(addr);
  };
  s.choices = dnsChoices();
  return s;
}

setting notificationsRow() {
  setting s{.key = "notifications",
            .label = "Notifications",
            .help = "desktop alert when the tunnel connects, drops or blocks traffic",
            .kind = settingKind::toggle};
  s.get = [](const Config& c) { return boolValue(!c.NotificationsOff); };
  s.set = [](Config& c, std::string_view v) -> core::Status {
    auto on = parseToggle("notifications", v);
    if (!on) return std::unexpected(on.error());
    c.NotificationsOff = !*on;
    notify::SetEnabled(*on);
    return {};
  };
  return s;
}

setting themeRow() {
  setting s =
      choiceRow("theme", "Theme", "palette the app paints with; system follows the terminal background", &Config::Theme,
                config::ValidateTheme, [](Config&, const std::string& name) { applyTheme(name); });
  s.get = themeValue;
  s.choices = {{"System", "system", "follow the terminal background"},
               {"Dark", "dark", "for a dark terminal"},
               {"Light", "light", "for a light terminal"}};
  return s;
}

std::vector<setting> buildTable() {
  return {
      toggle("kill-switch", "Kill switch", "drop all traffic if the tunnel dies", &Config::KillSwitch),
      toggle("multihop", "Multi-hop",
             "three nodes instead of one: the API picks the entry and relay hops, the exit is yours",
             &Config::MultiHop),
      exitCountryRow(),
      exitServerRow(),
      toggle("stealth", "Stealth mode", "wrap WireGuard in a TLS stream", &Config::Obfuscation),
      toggle("padding", "Traffic padding", "mask packet sizes with cover traffic", &Config::Padding),
      toggle("dns-blocking", "DNS blocking", "block ads and trackers at the resolver", &Config::DNSBlocking),
      dnsRow(),
      toggle("allow-lan", "Allow LAN", "let printers and NAS through the kill switch", &Config::AllowLAN),
      notificationsRow(),
      themeRow(),
  };
}

}  // namespace

const std::vector<std::string> compatConnectionKeys = {"kill-switch", "allow-lan", "notifications", "split",
                                                       "dns-server"};
const std::vector<std::string> compatPrivacyKeys = {"padding",  "stealth",      "dns-blocking",
                                                    "multihop", "exit-country", "exit-server"};
const std::vector<std::string> aboutKeys = {"support", "privacy", "terms", "version"};

const std::vector<setting>& settingsTable() {
  static const std::vector<setting> table = buildTable();
  return table;
}

const setting* settingFor(std::string_view key) {
  for (const auto& s : settingsTable()) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

std::vector<choiceItem> choicesFor(const setting& s, const model& m) {
  return s.choicesFn ? s.choicesFn(m) : s.choices;
}

std::string storedValue(const setting& s, const config::Config& cfg) { return s.stored ? s.stored(cfg) : s.get(cfg); }

bool parseBool(std::string_view text) {
  const std::string t = core::AsciiLower(core::TrimSpace(text));
  return t == "1" || t == "on" || t == "yes" || t == "true" || t == "enable" || t == "enabled";
}

core::Result<bool> parseToggle(std::string_view key, std::string_view text) {
  if (parseBool(text)) return true;
  const std::string t = core::AsciiLower(core::TrimSpace(text));
  if (t == "0" || t == "off" || t == "no" || t == "false" || t == "disable" || t == "disabled") return false;
  return core::Fail(fmt::format("{} takes on or off, not {}", key, core::Quote(core::TrimSpace(text))));
}

std::string boolValue(bool on) { return on ? "on" : "off"; }

std::string themeValue(const config::Config& cfg) { return cfg.Theme.empty() ? "system" : cfg.Theme; }

}  // namespace veltra::tui
