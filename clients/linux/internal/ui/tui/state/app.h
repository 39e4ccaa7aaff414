// The hub's state as the model holds it: the command palette
// (app/palette.h), and what the keys "?" and "l" show over the body (the
// help screen, app/help.h, and the session log on the Home pane).
#pragma once

#include <string>
#include <vector>

#include "platform/input/text_input.h"

namespace veltra::tui {

namespace input = platform::input;

struct paletteState {
  bool open = false;
  input::TextInput input;
};

struct shownState {
  bool help = false;                  // the help screen
  bool log = false;                   // the session log box on the Home pane
  std::vector<std::string> logLines;  // the session log's last lines
};

}  // namespace veltra::tui
