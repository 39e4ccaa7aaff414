// The command palette: one input line under the body (":" opens it) that
// runs the operations of the keys, the Settings rows and the overlays by
// name. A word may be shortened: a prefix runs the first command of the
// table that begins with it, so the table's order matters; an exact name
// or alias always wins over a prefix.
//
//   completeCommand("se");                        // "servers"
//   return runCommand(m, "settings kill-switch off");
//   return runCommand(m, "split add firefox");
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The palette's words, in the order completion walks them and the help
// screen lists them.
inline constexpr std::array<std::string_view, 31> paletteCommands = {
    "connect",  "disconnect", "servers", "home",    "account",  "settings", "ping",   "favourite",
    "scope",    "refresh",    "login",   "logout",  "register", "recover",  "phrase", "2fa",
    "passkeys", "devices",    "plan",    "upgrade", "canary",   "compat",   "split",  "recent",
    "privacy",  "terms",      "support", "version", "log",      "help",     "quit"};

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

}  // namespace veltra::tui
