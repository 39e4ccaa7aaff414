// The help screen: the keys with what they do, the palette's commands, and
// two remarks on what takes the terminal. It takes no keys of its own;
// "?" and the palette's help toggle it, "q" and "esc" close it.
#pragma once

#include <string>

namespace veltra::tui {

struct model;

// The body while the help screen is shown.
std::string viewHelp(model& m);

}  // namespace veltra::tui
