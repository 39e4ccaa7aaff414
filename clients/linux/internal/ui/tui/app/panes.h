// Moving between the panes (pane.h): what the key dispatch, the header row
// and the palette's commands that show a pane all go through.
#pragma once

#include "platform/loop/cmd.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct pane;

// Shows pane `p`, or the pane at place `i` of the order taken modulo the
// pane count (one past the last is the first); on a pane without content
// the focus goes to the header. The pane's `shown` runs every time.
loop::Cmd selectPane(model& m, const pane& p);
loop::Cmd selectPane(model& m, int i);
// selectPane, then the focus into the pane's content when it has any.
loop::Cmd enterPane(model& m, const pane& p);
loop::Cmd enterPane(model& m, int i);

// The panes' digits as the help screen writes them, a hint only: the first
// pane's tab digit to the last's ("1-3").
const binding& paneDigits();

}  // namespace veltra::tui
