// The Servers pane as a row of the pane order (pane.h): its tab, its digit,
// the list (view.h), its keys (keys.h) and its hints; and
// the server under its cursor as the keys outside it see it.
#pragma once

#include <string>

namespace veltra::tui {

struct model;
struct pane;

extern const pane serversPane;

// The id under the list's cursor while this pane is shown, else "": what
// the global "c" connects to and the palette's "fav" marks.
std::string selectedServerID(const model& m);

}  // namespace veltra::tui
