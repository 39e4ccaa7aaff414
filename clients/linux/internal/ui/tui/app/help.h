// The help screen: the keys with what they do, the palette's commands, and
// two remarks on what takes the terminal. It takes no keys of its own;
// "?" and the palette's help toggle it, "q" and "esc" close it.
#pragma once

#include <string>

namespace veltra::tui {

struct model;
struct overlay;

// The body while the help screen is shown.
std::string viewHelp(model& m);

// The help screen as a row of the overlay order (overlay.h): a body only.
extern const overlay helpOverlay;

}  // namespace veltra::tui
