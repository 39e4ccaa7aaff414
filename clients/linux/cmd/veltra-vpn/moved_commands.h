// The former command words, each with the pane of the app that replaced
// it: the dispatch answers each with a pointer to that pane. The dispatch
// looks here only for a word that is no command, so no word is in both
// tables (a command's own words that only point to the app, as split's
// without "run", are its own: cmd_split.cpp).
#pragma once

#include <string_view>
#include <vector>

namespace veltra::cmd {

struct MovedCommand {
  std::string_view word;
  std::string_view pane;
};
const std::vector<MovedCommand>& movedCommands();
// The pane of a former command word, or empty when the word is not one.
std::string_view movedPane(std::string_view word);

}  // namespace veltra::cmd
