// What the terminal can do. Detected from the standard output the process
// started with (a duplicate of descriptor 1 taken at start), so an output
// capture that diverts the ordinary streams does not change the answer, and
// re-detected after window resizes.
#pragma once

#include <functional>

#include "ui/color.h"

namespace veltra::ui {

struct Caps {
  bool interactive = false;  // standard output is a terminal worth redrawing
  bool color = false;        // colour sequences may be written
  bool unicode = false;      // Braille, box drawing and other non-ASCII glyphs
  int width = 80;            // columns, always within 40..200
  int height = 24;           // rows, at least 1

  bool operator==(const Caps&) const = default;
};

// What the terminal driver said about a descriptor; a size of 0 means it
// could not be read.
struct TermProbe {
  bool is_terminal = false;
  int width = 0;
  int height = 0;
};

// The capability rules, pure: environment and probe in, Caps out.
Caps DetectFrom(const EnvLookup& env, const TermProbe& probe);
// Asks the terminal driver about `fd`.
TermProbe ProbeTerminal(int fd);

// The process's original standard output (a private duplicate, -1 when
// descriptor 1 was closed at start).
int OriginalStdoutFd();

// A fresh probe of the original standard output and the environment.
Caps Detect();
// The cached capabilities; the first call of the process fills the cache.
Caps Current();
// Detects again and replaces the cache.
Caps Refresh();

// Calls `fn` with Refresh's result 50 ms after the last of a burst of
// window resizes. The returned stop function may be called any number of
// times (also from inside `fn`); only the first call acts.
std::function<void()> OnResize(std::function<void(Caps)> fn);

}  // namespace veltra::ui
