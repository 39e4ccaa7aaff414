// Moving between the panes: what the key dispatch, the header row and the
// palette's commands that show a pane all go through.
#pragma once

#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// Shows pane `p` taken modulo the pane count (one past Settings is Home);
// on a pane without content the focus goes to the header. Selecting
// Settings re-checks the canary (recheckCanary), every time.
loop::Cmd selectPane(model& m, int p);
// selectPane, then the focus into the pane's content when it has any.
loop::Cmd enterPane(model& m, int p);

}  // namespace veltra::tui
