// The fixed texts of the command line: usage, first-run hint, version
// banner, the moved-command note and the account-deletion pointer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "veltra-vpn/command.h"

namespace veltra::cmd {

// The usage text, listing the commands of the table that have a section.
std::string usageText(const std::vector<Command>& commands);
void printUsage(const std::vector<Command>& commands);
// One command's own usage, which -h or --help after its word prints.
std::string commandUsageText(const Command& command);
// The first-run hint; its last line, that the app needs a terminal to
// take over, is left out when standard output is a terminal (which
// printCannotDraw then explains).
void printFirstRun(bool on_terminal);
// On a terminal whose type can't draw the app (TERM dumb or unset): that
// this terminal can't, and the plain commands that work on it.
void printCannotDraw(std::string_view term);
void printVersion();
// The former command word's note on standard error, the hand-off pause,
// then exit status 1.
[[noreturn]] void printMoved(std::string_view word, std::string_view pane, const std::vector<std::string>& extra);
void printDeleteAccount();

}  // namespace veltra::cmd
