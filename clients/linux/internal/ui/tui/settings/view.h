// The Settings pane's body: the head lines, the page's lines with the
// cursor row highlighted, the choice list or editor in place, the help of
// the cursor row, scrolled to keep the cursor visible.
#pragma once

#include <string>

namespace veltra::tui {

struct model;

// The main page, or the compatibility page while it is open.
std::string viewSettings(model& m);

}  // namespace veltra::tui
