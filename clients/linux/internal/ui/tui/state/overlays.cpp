/*
 * Returns a panel record to its closed state, leaving its scroll untouched.
 */
#include "ui/tui/state/overlays.h"

namespace veltra::tui {

void closePanel(panelState& p) {
  p.kind = noPanel;
  p.cursor = 0;
  p.working.clear();
  p.byHand.clear();
}

}  // namespace veltra::tui
