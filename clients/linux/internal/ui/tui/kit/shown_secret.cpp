/*
 * Zeroes text before emptying its string, because clear() alone leaves the bytes behind.
 */
#include "ui/tui/kit/shown_secret.h"

#include "core/encoding.h"

namespace veltra::tui {

void wipeText(std::string& s) {
  core::Wipe(s);
  s.clear();
}

void shownSecret::wipe() {
  for (auto& l : lines_) wipeText(l);
  lines_.clear();
}

}  // namespace veltra::tui
