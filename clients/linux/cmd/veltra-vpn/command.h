// One row of the command table: a command word with its aliases, the
// handler the dispatch runs for it, its line in the usage text and its own
// usage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

struct Command {
  std::vector<std::string_view> words;               // the word and its aliases, compared exactly
  int (*run)(Services& services, const Args& args);  // returns the exit status
  // Usage section, empty when not listed. The usage text prints the
  // sections in the order of their first rows, each with its rows in table
  // order (usage.cpp), so a new section is only its rows.
  std::string_view section;
  std::string_view synopsis;  // usage column, before the description
  std::string_view description;
  // What -h or --help right after the word prints (dispatch.cpp): "Usage:
  // veltra-vpn " and this line, then the description; or, for a command
  // with options to explain, the text of `help`.
  std::string_view usage;
  std::string (*help)() = nullptr;
  // A word that is part of the command ("run" of "split run"): -h or --help
  // right after it asks for the usage as well.
  std::string_view subword;
};

}  // namespace veltra::cmd
