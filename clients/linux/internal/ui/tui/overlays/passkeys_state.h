// The passkeys overlay's state as the model holds it; the overlay itself
// is passkeys.h.
#pragma once

#include <string>

#include "platform/input/text_input.h"
#include "ui/tui/scroller.h"

namespace veltra::tui {

namespace input = platform::input;

struct passkeyState {
  bool open = false;
  int cursor = 0;
  bool renaming = false;
  input::TextInput input;
  std::string working;
  scroller scroll;
};

}  // namespace veltra::tui
