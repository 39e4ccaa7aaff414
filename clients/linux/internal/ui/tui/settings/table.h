// Every setting the terminal UI can change is one row of settingsTable: a
// key, a label, a help line, a kind, and a getter and setter over the
// settings record. settingsActionTable holds the rows that do something
// instead of holding a value. applySetting is the one way a value changes:
// setter, save, notice, the reconnect mark, the account push.
//
//   if (const setting* s = settingFor("kill-switch")) return applySetting(m, "off", *s);
//
// A setter that refuses a value leaves the settings as they were.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "models/server.h"
#include "platform/loop/cmd.h"

namespace veltra::config {
struct Config;
}

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

enum class settingKind : int { toggle = 0, text = 1, choice = 2 };

// One entry of a choice list; an empty value opens the editor instead.
struct choiceItem {
  std::string label;
  std::string value;
  std::string note;
};

struct setting {
  std::string key;
  std::string label;
  std::string help;
  settingKind kind = settingKind::toggle;
  std::function<std::string(const config::Config&)> get;  // the shown value
  std::function<core::Status(config::Config&, std::string_view)> set;
  std::vector<choiceItem> choices;
  std::function<std::vector<choiceItem>(const model&)> choicesFn;  // instead of `choices` when set
  // The stored value the choices are matched against exactly; `get` when
  // unset (the DNS row shows a label but stores an address).
  std::function<std::string(const config::Config&)> stored;
};

struct settingsAction {
  std::string key;
  std::string label;
  std::string help;
  std::function<std::string(const model&)> value;
  std::function<loop::Cmd(model&)> run;
};

const std::vector<setting>& settingsTable();
const std::vector<settingsAction>& settingsActionTable();

// The compatibility page's two sections and the main page's About block.
extern const std::vector<std::string> compatConnectionKeys;
extern const std::vector<std::string> compatPrivacyKeys;
extern const std::vector<std::string> aboutKeys;

// Exact, case-sensitive key lookups; null when absent.
const setting* settingFor(std::string_view key);
const settingsAction* actionFor(std::string_view key);
std::optional<settingsAction> settingsActionFor(std::string_view key);

std::vector<choiceItem> choicesFor(const setting& s, const model& m);
// The value to match against the row's choices.
std::string storedValue(const setting& s, const config::Config& cfg);

// Applies `value` to the row and reports it (see the header comment).
loop::Cmd applySetting(model& m, std::string_view value, const setting& s);
// The account-settings body for a row key from the saved record; empty for
// the keys that stay local.
std::map<std::string, core::Json> accountSettings(std::string_view key, const config::Config& cfg);
// False for "theme" and "notifications".
bool affectsTunnel(std::string_view key);

// Trimmed and lower-cased, true for 1, on, yes, true, enable, enabled.
bool parseBool(std::string_view text);
// The word of a toggle setter: those six words, or 0, off, no, false,
// disable, disabled; any other word is refused, so a typo never turns a
// protection off.
core::Result<bool> parseToggle(std::string_view key, std::string_view text);
std::string boolValue(bool on);
std::string themeValue(const config::Config& cfg);

std::vector<choiceItem> dnsChoices();
// The online servers of the exit country, in list order.
std::vector<models::ServerInfo> exitNodes(const model& m);
std::vector<choiceItem> exitCountryChoices(const model& m);
std::vector<choiceItem> exitServerChoices(const model& m);

}  // namespace veltra::tui
