// The command table: one row per command word with its handler and its
// usage line, read both by the dispatch and by the usage text; and the
// former command words that now live in the app.
#pragma once

#include <string_view>
#include <vector>

#include "veltra-vpn/program.h"
#include "veltra-vpn/services.h"

namespace veltra::cmd {

struct Command {
  std::vector<std::string_view> words;               // the word and its aliases, compared exactly
  int (*run)(Services& services, const Args& args);  // returns the exit status
  std::string_view section;                          // usage section, empty when not listed
  std::string_view synopsis;                         // usage column, before the description
  std::string_view description;
};

const std::vector<Command>& commandTable();
// The row for a command word, or nullptr.
const Command* findCommand(std::string_view word);

// The former command words, each with the pane of the app that replaced it.
struct MovedCommand {
  std::string_view word;
  std::string_view pane;
};
const std::vector<MovedCommand>& movedCommands();
// The pane of a former command word, or empty when the word is not one.
std::string_view movedPane(std::string_view word);

}  // namespace veltra::cmd
