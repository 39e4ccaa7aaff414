// The session log: the privileged child's output in "tui-session.log"
// beside the sealed token file, read back while an action runs.
//
//   loop::Cmd c = readSessionLog();   // answers a logMsg with the last lines
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;

inline constexpr size_t kLogLines = 200;

// "tui-session.log" in the directory of the token file.
std::string logPath();

// The last 200 lines of a log's text, trailing newlines dropped, each line
// cleaned for the screen; none for a text of only newlines.
std::vector<std::string> lastLogLines(std::string_view text);

// Reads the log: its last lines, or none when it is missing or unreadable.
std::vector<std::string> readLogLines();

loop::Cmd readSessionLog();

}  // namespace veltra::tui
