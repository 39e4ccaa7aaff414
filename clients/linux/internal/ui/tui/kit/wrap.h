// Wrapping one styled line at blanks so that no cell of it is lost: text a
// user has to copy (a recovery phrase, an address) is never cut at the
// screen's edge.
//
//   for (auto& l : wrapLine(note, m.screen.width - 2)) lines.push_back("  " + l);
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra::tui {

// The line in pieces of at most `width` cells, broken at blanks (runs of
// them are one break); a word wider than `width` is broken inside. Styles
// open at a break are closed at the end of the piece and opened again at
// the start of the next. A line that fits, or a width below 1, gives the
// line unchanged.
std::vector<std::string> wrapLine(std::string_view line, int width);

}  // namespace veltra::tui
