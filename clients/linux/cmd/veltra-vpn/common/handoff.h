// The contract with a launcher that starts a command in the terminal and
// takes the terminal back afterwards. It is on only when VELTRA_TUI_HANDOFF
// is exactly "1"; nothing in this program sets it.
#pragma once

#include <string_view>

namespace veltra::cmd {

bool handoffOn();
// Appends the line to the file named by VELTRA_TUI_LOG during a hand-off.
void handoffReport(std::string_view line);
// During a hand-off, waits for Enter so the launcher's user can read what
// the command printed.
void handoffPause();

}  // namespace veltra::cmd
