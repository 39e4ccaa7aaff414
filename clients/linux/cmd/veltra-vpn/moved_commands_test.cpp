// The command table beside the former command words: the dispatch runs a
// command before it looks for a moved word, so a word in both tables (a new
// command named as a moved word) would hide that word's note.
#include "veltra-vpn/moved_commands.h"

#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "veltra-vpn/command_table.h"

namespace veltra::cmd {
namespace {

TEST(MovedCommands, EveryWordOfBothTablesIsThereOnce) {
  std::map<std::string_view, std::string> seen;  // a word and the row it was first seen in
  const auto once = [&](std::string_view word, const std::string& row) {
    const auto [at, first] = seen.emplace(word, row);
    EXPECT_TRUE(first) << '"' << word << "\" is in " << at->second << " and in " << row;
  };
  for (const Command& c : commandTable()) {
    for (const std::string_view w : c.words) once(w, fmt::format("the command {}", c.words.front()));
  }
  for (const MovedCommand& m : movedCommands()) once(m.word, "the moved words");
}

}  // namespace
}  // namespace veltra::cmd
