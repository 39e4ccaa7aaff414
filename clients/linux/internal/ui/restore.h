// Putting the terminal back in order when the program ends abruptly.
// Everything that changes the terminal (a live region, an output capture)
// registers its undo here; a fatal error and the signal guard run them,
// newest first, so a hidden cursor or a half-drawn region is never left
// behind.
#pragma once

#include <functional>

namespace veltra::ui {

// Adds an undo and returns the function that removes exactly that entry
// again (for an owner that closes normally). The remover acts only on its
// first call, and does nothing once Restore has run the entry.
[[nodiscard]] std::function<void()> RegisterRestore(std::function<void()> undo);

// Runs every registered undo that has not run yet, newest first, outside
// the registry's lock (an undo may register or unregister), empties the
// registry and, on an interactive terminal, shows the cursor. Concurrent
// calls run each undo once in total.
void Restore();

// Installs the guard for SIGINT, SIGTERM and SIGHUP: on the first of them
// it runs Restore, puts the signal back to its default action and sends it
// to the process again, so the parent sees death by that signal. Returns
// the stop function (acting on its first call only), after which the
// program's own signal handling takes over.
[[nodiscard]] std::function<void()> Guard();

}  // namespace veltra::ui
