// Every setting the terminal UI can change is one row of settingsTable: a
// key, a label, a help line, a kind, and a getter and setter over the
// settings record, with what is said of the row beside them: its place on
// the pages, whether a change waits for the next connect, the account
// field it is pushed under, the warning its change may give and a remark
// its value cell may carry. The rows
// that do something instead of holding a value are action_rows.h;
// applySetting (apply.h) is the one way a value changes.
//
//   if (const setting* s = settingFor("kill-switch")) return applySetting(m, "off", *s);
//
// How to add a row:
// - Its field: a member of config::Config with its line in config.json's
//   member list (config.cpp), which the reader and the writer both walk.
// - The row: one entry of buildTable (table.cpp) at its place in the
//   table's order, through `toggle` for an on/off field or `choiceRow` for
//   a text field with a validator, with its `place` (the page block and
//   its rank there, place.h; the rows after it in that block move down one)
//   and what else applies: `tunnel = false` for a change the running
//   tunnel does not use, `syncField` when the account stores it too (a
//   toggle pushes its flag; another row says what in `syncValue`), a
//   `warning` and a `cell`.
// Nothing else names the row: the pages, the push, the reconnect mark, the
// palette and the help line all read it from here.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "ui/tui/settings/choices.h"
#include "ui/tui/settings/place.h"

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

  // What is said of the row beyond its value.
  pagePlace place;  // its block and rank on the pages
  // A change made while the tunnel is up marks it out of date ("reconnect
  // to apply"); false for what the running tunnel does not use.
  bool tunnel = true;
  // The account-settings field the saved value is pushed under; empty for
  // a row that stays in the configuration file.
  std::string syncField;
  // The pushed value; a toggle pushes its flag when this is unset.
  std::function<core::Json(const config::Config&)> syncValue;
  // A warning that replaces the success notice when it is not empty.
  std::function<std::string(const config::Config&)> warning;
  // The pane's value cell for the shown value, in place of the plain one
  // when it is not empty (a remark on what the value means just now).
  std::function<std::string(const model&, const std::string& shown)> cell;
};

const std::vector<setting>& settingsTable();

// The keys of the value rows and action rows placed in a block, by rank.
const std::vector<std::string>& blockKeys(settingsBlock block);
// The compatibility page's two sections and the main page's About block.
const std::vector<std::string>& compatConnectionKeys();
const std::vector<std::string>& compatPrivacyKeys();
const std::vector<std::string>& aboutKeys();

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
