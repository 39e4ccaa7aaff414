// The command table: one row per command word with its handler and its
// usage line, read both by the dispatch and by the usage text.
#pragma once

#include <string_view>
#include <vector>

#include "veltra-vpn/command.h"

namespace veltra::cmd {

const std::vector<Command>& commandTable();
// The row for a command word, or nullptr.
const Command* findCommand(std::string_view word);

}  // namespace veltra::cmd
