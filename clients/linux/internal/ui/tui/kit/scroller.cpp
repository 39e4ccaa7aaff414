/*
 * Scrolls a list by the least that brings its cursor line into view, starting from the offset the
 * last call left.
 */
#include "ui/tui/kit/scroller.h"

namespace veltra::tui {

int scroller::place(int count, int cursor, int height) {
  if (count <= height) {
    offset = 0;
    return offset;
  }
  if (offset > cursor) offset = cursor;
  if (cursor >= offset + height) offset = cursor - height + 1;
  if (offset > count - height) offset = count - height;
  if (offset < 0) offset = 0;
  return offset;
}

std::vector<std::string> scroller::window(const std::vector<std::string>& lines, int cursor, int height) {
  if (height < 1) return {};
  const int n = static_cast<int>(lines.size());
  if (n <= height) {
    offset = 0;
    return lines;
  }
  place(n, cursor, height);
  return {lines.begin() + offset, lines.begin() + offset + height};
}

}  // namespace veltra::tui
