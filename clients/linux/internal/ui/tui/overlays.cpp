/*
 * Gives the split-tunnel search and the passkey name input their prompts and length limits, and
 * returns a panel's state to empty.
 */
#include "ui/tui/overlays.h"

namespace veltra::tui {

splitState newSplitState() {
  splitState s;
  s.input.prompt = "+ ";
  s.input.placeholder = "search apps and tools: firefox, curl\u2026";
  s.input.limit = 256;
  return s;
}

passkeyState newPasskeyState() {
  passkeyState s;
  s.input.prompt = "name ";
  s.input.limit = 64;
  return s;
}

void closePanel(panelState& p) {
  p.kind = noPanel;
  p.cursor = 0;
  p.working.clear();
  p.byHand.clear();
}

}  // namespace veltra::tui
