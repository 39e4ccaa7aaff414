#include "ui/tui/status.h"

#include "ui/tui/state/model.h"

namespace veltra::tui {

bool killSwitchArmed(const model& m) { return m.pub && m.pub->killswitch_active; }
bool stranded(const model& m) { return killSwitchArmed(m) && !m.link.Up; }
bool panelOpen(const model& m) { return m.panel.kind != noPanel; }

std::string cipherLabel(const model& m) {
  return m.pub && !m.pub->interface.empty() && !m.pub->pq ? "classical" : "PQ";
}

}  // namespace veltra::tui
