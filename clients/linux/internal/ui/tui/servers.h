// The server list's derived state.
#pragma once

namespace veltra::tui {

struct model;

// Keeps the list cursor inside the shown list; called after a list
// arrives, after a resize and when the filter closes.
void clampCursor(model& m);

}  // namespace veltra::tui
