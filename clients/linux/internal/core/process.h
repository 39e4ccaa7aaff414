// Running external programs: argument vectors only, never a shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace veltra::core {

// "exec: \"name\": executable file not found in $PATH" — the lookup failure.
inline const Sentinel kErrNotFound{"executable file not found in $PATH"};
// The run was killed because its time limit passed.
inline const Sentinel kErrTimeout{"signal: killed (time limit exceeded)"};

// Finds `name` on PATH (a name with a '/' is taken as it is). The error wraps
// kErrNotFound with the text `exec: "name": executable file not found in $PATH`.
Result<std::string> LookPath(const std::string& name);

enum class Output {
  kCapture,  // collected into RunResult
  kDiscard,  // /dev/null
  kInherit,  // the parent's descriptor (1 or 2)
  // Forwarded as it arrives to core::Out (standard output) or core::Err
  // (standard error), so that a live view's output capture shows it like any
  // other line of the process instead of the child scribbling over the view.
  kConsole,
};

struct RunOptions {
  // Standard input: these bytes, or /dev/null when absent.
  std::optional<std::string> stdin_data;
  Output stdout_mode = Output::kCapture;
  Output stderr_mode = Output::kCapture;
  // Merge standard error into the captured standard output (like
  // CombinedOutput); stderr_mode is then ignored.
  bool combine_output = false;
  // When set, the child's whole process group is killed with SIGKILL once it
  // passes; the run then fails with kErrTimeout.
  std::optional<std::chrono::milliseconds> timeout;
  // Run as this user and group with supplementary groups cleared.
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
  // Environment of the child: when absent, the parent's.
  std::optional<std::vector<std::string>> env;
  // Working directory of the child (empty: the parent's).
  std::string dir;
  // A cgroup directory (".../cgroup.procs" is written by the child before
  // exec), so the program starts inside it.
  std::string cgroup_dir;
  // The child gets this signal when the parent dies (0: none).
  int parent_death_signal = 0;
  // Start in a new session (setsid) rather than only a new process group.
  bool new_session = false;
  // Stay in the caller's process group instead of a group of its own, so a
  // program that reads the terminal itself (a PIN prompt on /dev/tty) is in
  // the terminal's foreground group, and does not stop on SIGTTIN there. A
  // time limit then kills the child alone.
  bool keep_process_group = false;
};

struct RunResult {
  int exit_code = -1;   // the exit status, or -1 when killed by a signal
  int term_signal = 0;  // the signal that ended it, or 0
  std::string out;      // captured standard output (and error when combined)
  std::string err;      // captured standard error
  bool Ok() const { return exit_code == 0; }
};

// Runs argv[0] (looked up on PATH unless it has a '/') with the rest as its
// arguments and waits for it. The child starts in its own process group, with
// an empty signal mask, default signal dispositions, and no descriptors but
// 0-2. An error is returned only when the program could not be started or
// timed out; a non-zero exit is reported in RunResult.
Result<RunResult> Run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Like Run, but a non-zero exit is an error too, with the text
// "exit status N" (or "signal: NAME") followed by ": " and the trimmed
// captured output when there is any (standard output, then standard error).
// That error carries the RunResult as its payload (err.As<RunResult>()).
Result<RunResult> RunChecked(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Starts a program and returns at once; the child is reaped by a background
// thread (which also feeds stdin_data, drops captured output and applies the
// time limit). Returns the child's pid.
Result<pid_t> Start(const std::vector<std::string>& argv, const RunOptions& opts = {});

}  // namespace veltra::core
