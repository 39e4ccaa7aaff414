// The screen: a three-line header (title, version, status chip; the pane
// tabs; a rule), the body of whichever pane or overlay is in front, the
// input line of the palette or the filter, the question or notice line, a
// rule and the footer of key hints. Exactly `height` lines at every size of
// at least 56x16; below that only the two-line size message.
//
//   std::string screen = View(m);   // what the loop draws after each message
#pragma once

#include <string>

namespace veltra::tui {

struct model;

inline constexpr int kMinWidth = 56;
inline constexpr int kMinHeight = 16;

std::string View(model& m);

std::string viewHeader(const model& m);
std::string statusChip(const model& m);
std::string viewNotice(const model& m);

}  // namespace veltra::tui
