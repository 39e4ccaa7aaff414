// The prompts: a question on standard output and the line typed after it,
// read from the shared line reader.
#pragma once

#include <string>
#include <string_view>

#include "veltra-vpn/common/line_reader.h"

namespace veltra::cmd {

// Prints `text` without a line end and reads one line, trimmed of white
// space. Input that ends before anything was read is fatal.
std::string prompt(std::string_view text);
std::string promptFrom(LineReader& in, std::string_view text);
// prompt, then true only for "y" or "yes" in any letter case.
bool confirm(std::string_view text);
bool confirmFrom(LineReader& in, std::string_view text);

}  // namespace veltra::cmd
