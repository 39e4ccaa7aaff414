// Runs the built veltra-vpn with a chosen environment and standard input,
// over pipes or a pseudo-terminal, for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace veltra::cmd::clitest {

struct CliResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, or 0
};

struct CliRun {
  // The program to run; empty: the built veltra-vpn.
  std::string program;
  std::vector<std::string> args;
  // The whole environment of the child; PATH is added when missing.
  std::map<std::string, std::string> env;
  std::string stdin_data;
  // Standard output goes to this file (such as /dev/full) instead.
  std::string stdout_path;
  // Run as this user and group instead (needs root).
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  // How long a WaitFor of RunCliOnTerminal waits for its text at most.
  std::chrono::milliseconds wait_limit = std::chrono::seconds(60);
};

// Run as root, the program's start-up clean-up acts on the host: its
// runtime files, its nft tables and policy rules, the split-tunnel cgroup
// (machine-wide, and another test's at that moment). In a child about to
// exec the program, this gives it a network and a mount namespace of its
// own with an empty /run and /sys/fs/cgroup; it ends the child (status 125)
// when that fails, and does nothing for an ordinary user.
void IsolateFromTheHost();

// Standard output and error go to separate pipes; standard input gets
// stdin_data and is then closed.
CliResult RunCli(const CliRun& run);

// Runs the program on a pseudo-terminal (80x24) and calls `drive` with the
// child's pid, a function that reads the terminal until a text shows up
// (returning everything read so far; it returns without the text once the
// terminal has ended, or after wait_limit) and one that types on it.
// Returns what the terminal showed in all, with the exit status.
using WaitFor = std::function<std::string(const std::string& text)>;
using Type = std::function<void(const std::string& keys)>;
CliResult RunCliOnTerminal(const CliRun& run, const std::function<void(pid_t, const WaitFor&, const Type&)>& drive);

}  // namespace veltra::cmd::clitest
