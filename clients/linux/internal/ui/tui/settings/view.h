// The Settings pane's body: the head lines, the page's lines with the
// cursor row highlighted, the choice list or editor in place, the help of
// the cursor row, scrolled to keep the cursor visible.
#pragma once

#include <string>

namespace veltra::tui {

struct model;
struct pane;

// The pane as a row of the pane order (pane.h): this view, the keys of
// pane.h and its hint; showing it re-checks the canary.
extern const pane settingsPane;

// The main page, or the compatibility page while it is open.
std::string viewSettings(model& m);

}  // namespace veltra::tui
