// Layout helpers every view shares: widths in terminal cells, cutting and
// padding lines, the scrolling window of a list (scroller.h), a list row,
// the hint line.
//
//   std::string row = truncate(line, m.screen.width);  // never wider than the screen
//   auto shown = m.list.scroll.window(rows, m.list.cursor, bodyHeight(m) - 2);
//   std::string hints = hintLine(28, {key("a", "add"), key("x", "remove")});
//
// Every width is a display width (escapes 0 cells, wide characters 2), never
// a count of bytes or characters. Views are pure: the only state they touch
// is the offset of the scroller of the list they draw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/tui/kit/scroller.h"

namespace veltra::tui {

struct model;

// The display width of styled text; the widest line of several.
int visibleWidth(std::string_view text);

// Text no wider than n cells: unchanged when it fits, else every line cut
// to n cells with its styles kept; empty for n below 1.
std::string truncate(std::string_view text, int n);

// Text no wider than n cells, marked where it was cut: unchanged when it
// fits, else every line cut to n - 1 cells and ended with "…" (inside the
// styles of its last cell); empty for n below 1.
std::string clip(std::string_view text, int n);

// Exactly n lines: the first n, or the text with empty lines appended.
std::string padLines(std::string_view text, int n);

// Hints joined by " · " (dim) while they fit in `max` cells; the first that
// does not fit ends the line, so a later, shorter hint is never tried.
std::string hintLine(int max, const std::vector<std::string>& hints);

// Lines available to the body: the height minus the header (3), the rule
// and the footer, minus the notice or question line and the input line
// when shown; at least 1.
int bodyHeight(const model& m);

// The body cut or padded to bodyHeight lines, each cut to the width.
std::string fitBody(const model& m, std::string_view body);

// The visible part of a list in the body's full height, joined by "\n".
std::string window(const model& m, scroller& s, const std::vector<std::string>& lines, int cursor);

// One list row: a full-width bar when selected with the content focused,
// marked when selected with the header focused, plain otherwise.
std::string rowRender(const model& m, std::string_view text, bool selected);

// A cell of a column n cells wide: the text padded with blanks to n, with
// at least one blank closing it so that it never runs into the next
// column; a text wider than n - 1 cells is cut and ended with "…".
std::string pad(std::string_view text, int n);
// The text padded with blanks to n cells; a wider one unchanged.
std::string padTo(std::string_view text, int n);
// Two blanks, the label padded to 10 columns (never cut), the value.
std::string row(std::string_view label, std::string_view value);

// The spinner frame of the current tick.
std::string spinnerFrame(const model& m);

std::vector<std::string> splitLines(std::string_view text);
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace veltra::tui
