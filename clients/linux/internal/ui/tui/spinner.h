// The spinner frame of the tick counter, for the busy lines of forms,
// overlays and the settings pane.
#pragma once

#include <string>

namespace veltra::tui {

struct model;

// The glyph set's spinner frame number `frame` modulo the frame count.
std::string spinnerFrame(const model& m);

}  // namespace veltra::tui
