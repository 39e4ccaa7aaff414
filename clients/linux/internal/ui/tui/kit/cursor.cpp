/*
 * Moves a list cursor by key; stepCursor returns nothing for a key it does not handle.
 */
#include "ui/tui/kit/cursor.h"

#include <algorithm>

namespace veltra::tui {

std::optional<cursorStep> stepCursor(std::string_view key, int c, int n, int page, listKeys k) {
  // The flag is true only for an up key at the first row, where the index stays put.
  if (kListUp.answers(key)) return cursorStep{c > 0 ? c - 1 : c, c <= 0};
  if (kListDown.answers(key)) return cursorStep{c < n - 1 ? c + 1 : c, false};
  if (k.edges && kListTop.answers(key)) return cursorStep{0, false};
  if (k.edges && kListBottom.answers(key)) return cursorStep{std::max(0, n - 1), false};
  // Page steps are not bounded: row 2 less a page of 10 gives -8, which clampIndex would bring to
  // 0.
  if (k.pages && kListPageUp.answers(key)) return cursorStep{c - page, false};
  if (k.pages && kListPageDown.answers(key)) return cursorStep{c + page, false};
  return std::nullopt;
}

// The outer max makes an empty list give 0, not -1.
int clampIndex(int c, int n) { return std::max(0, std::min(c, n - 1)); }

}  // namespace veltra::tui
