// What each palette word does: the 31 commands and their aliases, each an
// operation that a key, a Settings row or an overlay also offers. The
// palette (palette.h) resolves prefixes and case before it gets here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// One of the commands or an alias ("up", "down", "list", "status", "fav",
// "favorite", "config", "totp", "passkey", "compatibility", "exit"),
// lower-case and whole.
bool isPaletteWord(std::string_view word);

// Runs the command or alias `word` with its arguments as typed; no command
// for a word isPaletteWord refuses.
loop::Cmd runPaletteWord(model& m, std::string_view word, const std::vector<std::string>& args);

}  // namespace veltra::tui
