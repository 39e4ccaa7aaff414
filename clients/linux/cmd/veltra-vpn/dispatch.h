// One table drives both the dispatch on the first argument and the usage
// text.
#pragma once

#include <string_view>
#include <vector>

#include "program.h"

namespace veltra::cmd {

struct Command {
  std::vector<std::string_view> words;  // the word and its aliases, compared exactly
  int (*run)(const Args& args);         // returns the exit status
  std::string_view section;             // usage section, empty when not listed
  std::string_view synopsis;            // usage column, before the description
  std::string_view description;
};

const std::vector<Command>& commandTable();

// The former command words, each with the pane of the app that replaced it.
struct MovedCommand {
  std::string_view word;
  std::string_view pane;
};
const std::vector<MovedCommand>& movedCommands();
// The pane of a former command word, or empty when the word is not one.
std::string_view movedPane(std::string_view word);

// Runs the command the first argument names and ends the process.
[[noreturn]] void dispatch(const Args& args);

}  // namespace veltra::cmd
