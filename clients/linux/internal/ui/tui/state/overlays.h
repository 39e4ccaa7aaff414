// The overlays' state as the model holds it, one record: the panel (the
// overlays panel.h and plan.h), the passkeys (passkeys.h) and the devices
// (devices.h).
#pragma once

#include <string>

#include "platform/input/text_input.h"
#include "ui/tui/kit/scroller.h"

namespace veltra::tui {

namespace input = platform::input;

// The overlay panel: 0 none, 1 support, 2 plan.
enum panelKind : int { noPanel = 0, supportPanel = 1, planPanel = 2 };

struct panelState {
  panelKind kind = noPanel;
  int cursor = 0;  // among the selectable rows
  std::string working;
  std::string byHand;  // an address the browser did not open, shown whole for the user to copy
  scroller scroll;
};

// Closes the panel: no kind, cursor, working text and address reset.
void closePanel(panelState& p);

struct passkeyState {
  bool open = false;
  int cursor = 0;
  bool renaming = false;
  input::TextInput input;
  std::string working;
  scroller scroll;
};

struct deviceState {
  bool open = false;
  int cursor = 0;
  std::string working;
  scroller scroll;
};

struct overlaysState {
  panelState panel;
  passkeyState pk;
  deviceState dev;
};

}  // namespace veltra::tui
