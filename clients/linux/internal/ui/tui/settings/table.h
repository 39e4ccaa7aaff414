// Every setting the terminal UI can change is one row of settingsTable: a
// key, a label, a help line, a kind, and a getter and setter over the
// settings record. The rows that do something instead of holding a value
// are action_rows.h; applySetting (apply.h) is the one way a value changes.
//
//   if (const setting* s = settingFor("kill-switch")) return applySetting(m, "off", *s);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ui/tui/settings/choices.h"

namespace veltra::config {
struct Config;
}

namespace veltra::tui {

struct model;

enum class settingKind : int { toggle = 0, text = 1, choice = 2 };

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

const std::vector<setting>& settingsTable();

// The compatibility page's two sections and the main page's About block:
// the keys of value rows and action rows, in page order.
extern const std::vector<std::string> compatConnectionKeys;
extern const std::vector<std::string> compatPrivacyKeys;
extern const std::vector<std::string> aboutKeys;

// Exact, case-sensitive key lookups; null when absent.
const setting* settingFor(std::string_view key);

std::vector<choiceItem> choicesFor(const setting& s, const model& m);
// The value to match against the row's choices.
std::string storedValue(const setting& s, const config::Config& cfg);

// Trimmed and lower-cased, true for 1, on, yes, true, enable, enabled.
bool parseBool(std::string_view text);
// The word of a toggle setter: those six words, or 0, off, no, false,
// disable, disabled; any other word is refused, so a typo never turns a
// protection off.
core::Result<bool> parseToggle(std::string_view key, std::string_view text);
std::string boolValue(bool on);
std::string themeValue(const config::Config& cfg);

}  // namespace veltra::tui
