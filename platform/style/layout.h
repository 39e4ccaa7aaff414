// Laying out styled text by terminal cells. Every function accepts text
// with escape sequences (from Style::Render) and several lines joined by
// "\n"; widths are cells as platform/cells/width.h counts them.
//
//   style::Width(block);                          // the widest line
//   style::JoinHorizontal({left, right});         // side by side, top-aligned
//   style::Center(caption, 40);                   // the odd blank goes right
//   style::Wrap(card_line, 32);                   // at word boundaries
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra::platform::style {

std::vector<std::string> SplitLines(std::string_view text);
std::string JoinLines(const std::vector<std::string>& lines);

// Cells of the widest line.
int Width(std::string_view text);
// Lines in the text (the empty text is one empty line).
int Height(std::string_view text);

// Every line cut to at most n cells, escapes kept (cells::Cut).
std::string Truncate(std::string_view text, int n);
// Every line padded with blanks to n cells; never cut.
std::string PadRight(std::string_view text, int n);

// The line centred in w cells with blanks on both sides; when the spare
// width is odd the extra blank goes right; a line at least w wide is
// returned unchanged.
std::string Center(std::string_view line, int w);

// Blocks side by side, top-aligned: each block's lines are padded to the
// block's width and a shorter block gets blank lines of its width.
std::string JoinHorizontal(const std::vector<std::string>& blocks);

// One line broken into lines of at most w cells at blanks; a word wider
// than w is broken by cells. Blanks at a break are dropped; leading blanks
// of the first line stay. Styles carry over a break: a line that ends with
// a style open is closed with a reset and the next one reopens it, so each
// line renders on its own. w below 1 leaves the line whole.
std::vector<std::string> Wrap(std::string_view line, int w);

}  // namespace veltra::platform::style
