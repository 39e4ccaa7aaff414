// The scroll position of one list, kept in the state record of whatever
// draws the list (the model, a form, an overlay). Views correct it as they
// draw, so a record holds one and a view takes it by reference:
//
//   auto shown = m.list.scroll.window(rows, m.list.cursor, bodyHeight(m) - 2);
#pragma once

#include <string>
#include <vector>

namespace veltra::tui {

// The index of the list's first visible line.
struct scroller {
  int offset = 0;

  // The lines to show for a cursor at `cursor` in `height` lines; corrects
  // `offset` so the cursor line is visible and no space is left empty
  // below the last line.
  std::vector<std::string> window(const std::vector<std::string>& lines, int cursor, int height);
  // The same correction for a list of `count` lines that is not built
  // whole (only the shown lines are drawn): the new offset, the first line
  // to show; the lines shown are the next min(count, height).
  int place(int count, int cursor, int height);
};

}  // namespace veltra::tui
