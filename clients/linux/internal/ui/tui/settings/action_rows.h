// The rows of the Settings pane that do something instead of holding a
// value: the compatibility page, the split-tunnel page, the support panel,
// the privacy policy, the terms and the downloads page. Each is a key, a
// label, a help line, the value it shows, what "enter" runs and its place
// on the pages (place.h), where it stands among the value rows.
//
//   if (auto a = settingsActionFor("support")) return a->run(m);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"
#include "ui/tui/settings/place.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

struct settingsAction {
  std::string key;
  std::string label;
  std::string help;
  std::function<std::string(const model&)> value;
  std::function<loop::Cmd(model&)> run;
  pagePlace place;
};

const std::vector<settingsAction>& settingsActionTable();

// Exact, case-sensitive key lookups; null when absent.
const settingsAction* actionFor(std::string_view key);
std::optional<settingsAction> settingsActionFor(std::string_view key);

// Shows the compatibility page from its first row; closeCompat (pane.h)
// puts the cursor back where it was on the main page.
void openCompat(model& m);

}  // namespace veltra::tui
