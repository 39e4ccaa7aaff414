/*
 * Picks the spinner glyph for the current tick; an empty set returns early, avoiding modulo by
 * zero.
 */
#include "ui/tui/spinner.h"

#include "ui/tui/model.h"

namespace veltra::tui {

std::string spinnerFrame(const model& m) {
  const auto& frames = m.glyphs.spinner;
  if (frames.empty()) return "";
  return std::string(frames[static_cast<size_t>(m.frame) % frames.size()]);
}

}  // namespace veltra::tui
