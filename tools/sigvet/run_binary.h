// Runs a program with an argument vector and collects what it printed
// (tests and benchmarks only).
#pragma once

#include <string>
#include <vector>

namespace veltra::sigvet::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

// argv[0] is both the program to start (searched on PATH when it has no
// slash) and the name it sees.
RunResult RunProgram(const std::vector<std::string>& argv);

}  // namespace veltra::sigvet::testing
