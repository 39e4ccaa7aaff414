// Key dispatch: every key message goes to handleKey, which hands it to the
// one handler that owns it (an open question, the innermost input or
// overlay, the global keys, then the header or the current pane).
#pragma once

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"

namespace veltra::tui {

struct model;

platform::loop::Cmd handleKey(model& m, const platform::loop::Key& key);

}  // namespace veltra::tui
