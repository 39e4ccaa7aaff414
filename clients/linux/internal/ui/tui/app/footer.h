// The footer: the hints of the first overlay of the overlay order
// (overlay.h) that shows a footer and yields to none, else the pane's. Its
// order differs from the body's: the help screen has none of its own (the
// state beneath it shows), and the split-tunnel page's hints come before
// those of forms and panels.
#pragma once

#include <string>

namespace veltra::tui {

struct model;

// One line of hints at the screen's width.
std::string viewFooter(const model& m);

}  // namespace veltra::tui
