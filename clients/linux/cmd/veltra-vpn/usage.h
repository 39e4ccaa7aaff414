// The fixed texts of the command line: usage, first-run hint, version
// banner, the moved-command note and the account-deletion pointer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra::cmd {

std::string usageText();
void printUsage();
void printFirstRun();
void printVersion();
// The former command word's note on standard error, the hand-off pause,
// then exit status 1.
[[noreturn]] void printMoved(std::string_view word, std::string_view pane, const std::vector<std::string>& extra);
void printDeleteAccount();

}  // namespace veltra::cmd
