// The bodies the frame puts between the header and the footer, one per
// pane and overlay (frame.cpp picks the one in front), and the footer
// hints that a form or a panel supplies. Each is pure: it reads the model
// and builds text, changing nothing but the scroll offset of the list it
// draws. Each is defined in the file of its pane or overlay.
#pragma once

#include <string>
#include <vector>

namespace veltra::tui {

struct model;

std::string viewHome(model& m);
std::string viewHelp(model& m);

}  // namespace veltra::tui
