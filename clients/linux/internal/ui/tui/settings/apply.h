// Changing a setting: the setter, the save, the notice, the reconnect mark
// and the push of what the account also stores. applySetting is the one
// way a value changes.
//
//   if (const setting* s = settingFor("kill-switch")) return applySetting(m, "off", *s);
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/loop/cmd.h"
#include "ui/tui/settings/table.h"

namespace veltra::config {
struct Config;
}

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// Applies `value` to the row and reports it. A setter that refuses a value
// leaves the settings as they were.
loop::Cmd applySetting(model& m, std::string_view value, const setting& s);
// The account-settings body for a row key from the saved record (the row's
// syncField and value); empty for the keys that stay local.
std::map<std::string, core::Json> accountSettings(std::string_view key, const config::Config& cfg);
// The row's `tunnel` mark: false for "theme" and "notifications".
bool affectsTunnel(std::string_view key);

}  // namespace veltra::tui
