// The open form as the screen shows it: its body (title, notes, the
// one-time secret, one labelled input per field, the busy line or the
// error) and its footer hints.
#pragma once

#include <string>
#include <vector>

namespace veltra::tui {

struct model;
struct overlay;

// The body, scrolled to the focused field (the only thing it changes).
std::string viewForm(model& m);
// The step's submit ("continue" when it names none), its actions, "tab"
// with more than one input, and "esc".
std::vector<std::string> formHints(const model& m);

// The open form as a row of the overlay order (overlay.h): its keys, body
// and hints.
extern const overlay formOverlay;

}  // namespace veltra::tui
