// The split-tunnel page's view: the bypass status, the list of
// applications, and in the add mode the input with its search hits.
#pragma once

#include <string>
#include <vector>

namespace veltra::tui {

struct model;
struct overlay;

std::string viewSplit(model& m);
// Whether the bypass is up, the line above the list.
std::string splitStatus(const model& m);
// The lines under the add mode's input: the indexing spinner, the hits
// (the picked one marked), or what "enter" does with the typed text.
std::vector<std::string> viewSearchResults(const model& m);

// The page and its search input as rows of the overlay order (overlay.h).
extern const overlay splitSearchOverlay;
extern const overlay splitOverlay;

}  // namespace veltra::tui
