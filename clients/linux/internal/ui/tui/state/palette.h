// The command palette's state as the model holds it; the palette itself is
// app/palette.h.
#pragma once

#include "platform/input/text_input.h"

namespace veltra::tui {

namespace input = platform::input;

struct paletteState {
  bool open = false;
  input::TextInput input;
};

}  // namespace veltra::tui
