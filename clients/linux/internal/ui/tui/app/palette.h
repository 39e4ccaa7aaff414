// The command palette: one input line under the body (":" opens it) that
// runs the operations of the keys, the Settings rows and the overlays by
// name. A word may be shortened: a prefix runs the first command of the
// table that begins with it, so the table's order matters; an exact name
// or alias always wins over a prefix. A command is one row of the table
// in palette.cpp, which completion, the help screen and runCommand walk.
//
//   completeCommand("se");                        // "servers"
//   return runCommand(m, "settings kill-switch off");
//   return runCommand(m, "split add firefox");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct overlay;

// One palette command: completion offers and the help screen lists only
// `word`; an alias is accepted whole, in lower case, and never completed
// or listed. `run` gets the words after the command word as typed.
struct paletteCommand {
  std::string_view word;
  std::vector<std::string_view> aliases;
  loop::Cmd (*run)(model& m, const std::vector<std::string>& args);
};

// The commands, in the order completion walks them and the help screen
// lists them.
const std::vector<paletteCommand>& paletteCommands();
// The command whose word or alias is exactly `word`, or nullptr.
const paletteCommand* findCommand(std::string_view word);

// The open palette's input: "enter" runs the line, "tab" completes the
// first word, "esc" closes; other keys edit it.
inline constexpr binding kPaletteRun{.keys = {"enter"}, .help = "run"};
inline constexpr binding kPaletteCancel{.keys = {"esc"}, .help = "cancel"};
inline constexpr binding kPaletteComplete{.keys = {"tab"}, .help = "complete"};
loop::Cmd handlePaletteKey(model& m, const loop::Key& key);

// The first command that begins with the trimmed, lower-cased text; empty
// for empty text or when none does.
std::string completeCommand(std::string_view text);

// Runs one palette line: the first word (any case, a name, an alias or a
// prefix) picks the command, the rest are its arguments as typed. An empty
// line does nothing; a word that names nothing is answered with "unknown
// command: " and the word.
loop::Cmd runCommand(model& m, std::string_view line);

// The Settings row with exactly this key gets the value (its page shown,
// the cursor on it); "unknown setting: " and the key when there is none.
loop::Cmd setByKey(model& m, std::string_view key, std::string_view value);

// Runs the Settings action row of the key (support, privacy, terms,
// version, ...) on the Settings pane with the cursor on it.
loop::Cmd openSettingsAction(model& m, std::string_view key);

// The palette as a row of the overlay order (overlay.h): its keys, the
// input line under the body and its footer.
extern const overlay paletteOverlay;

}  // namespace veltra::tui
