// The devices overlay's state as the model holds it; the overlay itself is
// devices.h.
#pragma once

#include <string>

#include "ui/tui/scroller.h"

namespace veltra::tui {

struct deviceState {
  bool open = false;
  int cursor = 0;
  std::string working;
  scroller scroll;
};

}  // namespace veltra::tui
