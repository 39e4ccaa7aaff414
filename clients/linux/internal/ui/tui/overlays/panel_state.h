// The overlay panel's state as the model holds it; the panels themselves
// are panel.h and plan.h.
#pragma once

#include <string>

#include "ui/tui/scroller.h"

namespace veltra::tui {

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

}  // namespace veltra::tui
