/*
 * Each answer is read from the model anew; without a status record the kill switch counts as not
 * armed, so stranded is false as well.
 */
#include "ui/tui/status.h"

#include "ui/tui/state/model.h"

namespace veltra::tui {

bool killSwitchArmed(const model& m) { return m.tunnel.status && m.tunnel.status->killswitch_active; }
bool stranded(const model& m) { return killSwitchArmed(m) && !m.tunnel.link.Up; }
bool panelOpen(const model& m) { return m.overlays.panel.kind != noPanel; }

std::string cipherLabel(const model& m) {
  return m.tunnel.status && !m.tunnel.status->interface.empty() && !m.tunnel.status->pq ? "classical" : "PQ";
}

}  // namespace veltra::tui
