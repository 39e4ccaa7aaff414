// One row of the command table: a command word with its aliases, the
// handler the dispatch runs for it and its line in the usage text.
#pragma once

#include <string_view>
#include <vector>

#include "veltra-vpn/common/program.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {

struct Command {
  std::vector<std::string_view> words;               // the word and its aliases, compared exactly
  int (*run)(Services& services, const Args& args);  // returns the exit status
  // Usage section, empty when not listed. The usage text prints the
  // sections it names (usage.cpp); a row in another one is caught by
  // CommandTable.HelpListsEveryRowWithAUsageLine.
  std::string_view section;
  std::string_view synopsis;  // usage column, before the description
  std::string_view description;
};

}  // namespace veltra::cmd
