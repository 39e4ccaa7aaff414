// Runs an external program on the terminal and waits for it: the runtime's
// half of Exec. Only this child is reaped, by its pid.
#pragma once

#include <string>
#include <vector>

#include "platform/loop/error.h"

namespace veltra::platform::loop {

// The program (argv[0] looked up on the search path) with `in_fd` as its
// standard input and `out_fd` as its standard output and error, signals at
// their defaults and none blocked. Success when it exits with status 0;
// otherwise "exit status N", "killed by signal N" or "start PROGRAM: why".
Status RunOnTerminal(const std::vector<std::string>& argv, int in_fd, int out_fd);

}  // namespace veltra::platform::loop
