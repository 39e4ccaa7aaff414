// The one way a command ends in failure.
#pragma once

#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace veltra::cmd {

// Ends the process with `status` without running static destructors: the
// signal hub and live views have threads that may still be running. First
// it runs the end action, if one is set.
[[noreturn]] void exitProcess(int status);

// What exitProcess runs before the process goes, on whichever thread ends
// it (set once at start, before any other thread runs): startUp sets the
// API client's Close, so that every end, a command's, a fatal error's or
// the terminal UI's, leaves no token refresh half done: one that has not
// sent its request is not sent, one on the wire has a short bound to save
// its answer.
void setProcessEnd(std::function<void()> end);

// Restores the console (every registered undo, the cursor), writes
// Danger("Error: ") and the message to the standard error the process
// started with (never into an output capture), reports the line to a
// launcher, waits for Enter during a hand-off and exits with status 1.
[[noreturn]] void fatalMessage(std::string_view message);

template <class... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args) {
  fatalMessage(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace veltra::cmd
