// Saving the settings from the UI. The UI holds its settings for its whole
// run while the connect command it starts records recent servers in the
// same file, so every save goes through the model's `save` effect
// (config::SaveMerged), which takes those from the file first and writes
// atomically.
//
//   if (auto st = saveSettings(m); !st) return notice("save favourites: " + st.error().Message(), ...);
#pragma once

#include "core/error.h"

namespace veltra::tui {

struct model;

// Writes m.run.cfg; an error when there is none to write or the write failed
// (the file then keeps its old content, m.run.cfg keeps the change).
core::Status saveSettings(model& m);

}  // namespace veltra::tui
