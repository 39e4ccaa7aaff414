// What the frame, the Home pane and the actions read off the tunnel's and
// the overlays' state: plain questions about the model, drawn nowhere.
#pragma once

#include <string>

namespace veltra::tui {

struct model;

// "classical" for a recorded tunnel without the post-quantum key, else "PQ"
// (also when no status record was read).
std::string cipherLabel(const model& m);
// The status file says the kill switch is armed.
bool killSwitchArmed(const model& m);
// Armed while the link is down: traffic is blocked with no tunnel.
bool stranded(const model& m);
bool panelOpen(const model& m);

}  // namespace veltra::tui
