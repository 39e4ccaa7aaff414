// The colour depth styles are rendered at: one process-wide setting, read
// at render time, so a style keeps its "#RRGGBB" values and the same style
// draws in true colour, 256 colours, 16 colours or none.
//
//   style::SetColourDepth(cells::Depth::kNone);   // tests: plain text
//   auto d = style::DetectColourDepth(getenv_like);
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/cells/colour.h"

namespace veltra::platform::style {

// A getenv-like lookup; unset reads as empty.
using Env = std::function<std::string(std::string_view name)>;
Env ProcessEnv();

// NO_COLOR set and not empty: none; COLORTERM "truecolor" or "24bit": true
// colour; TERM empty or "dumb": none; TERM naming 256 colours: 256;
// otherwise 16.
cells::Depth DetectColourDepth(const Env& env);

// The depth in force; detected from the process's environment on first
// use unless SetColourDepth came first.
cells::Depth ColourDepth();
void SetColourDepth(cells::Depth depth);

}  // namespace veltra::platform::style
