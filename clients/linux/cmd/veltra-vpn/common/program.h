// Process-wide facts of the command-line client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra::cmd {

// Printed by the version banner, compared by the daily version check and
// handed to the terminal UI.
inline constexpr std::string_view kProgramVersion = "2.0.0";

// The command-line arguments after the program's name; args[0] is the
// command word.
using Args = std::vector<std::string>;

}  // namespace veltra::cmd
