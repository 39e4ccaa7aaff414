// Running external programs: argument vectors only, never a shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"

namespace veltra::core {

// "exec: \"name\": executable file not found in $PATH" — the lookup failure.
inline const Sentinel kErrNotFound{"executable file not found in $PATH"};
// The run was killed because its time limit passed.
inline const Sentinel kErrTimeout{"signal: killed (time limit exceeded)"};
// The child could not put itself into RunOptions::cgroup_dir (it never ran
// the program).
inline const Sentinel kErrJoinCgroup{"join cgroup"};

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
  // This descriptor of the parent (RunOptions::stdout_fd / stderr_fd),
  // which the child inherits directly.
  kFd,
};

struct RunOptions {
  // Standard input: these bytes, or /dev/null when absent (unless
  // inherit_stdin: the parent's descriptor 0).
  std::optional<std::string> stdin_data;
  bool inherit_stdin = false;
  Output stdout_mode = Output::kCapture;
  Output stderr_mode = Output::kCapture;
  int stdout_fd = -1;  // for Output::kFd
  int stderr_fd = -1;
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

// A child started by StartWatched: its end can be awaited and it can be
// signalled without ever hitting a reused process id.
class WatchedChild {
 public:
  pid_t Pid() const { return pid_; }
  // True once the child has ended and been reaped.
  bool Done() const;
  // Waits up to `limit` for the end; true when the child has ended.
  bool WaitFor(std::chrono::milliseconds limit) const;
  // Waits for the end without a limit and returns how it ended.
  RunResult Wait() const;
  // Sends `sig` unless the child has already been reaped (through a pidfd
  // where the kernel has them, so a reaped child's pid is never used).
  void Signal(int sig) const;

 private:
  friend Result<WatchedChild> StartWatched(const std::vector<std::string>&, const RunOptions&);
  pid_t pid_ = -1;
  std::shared_ptr<Fd> pidfd_;
  std::shared_future<RunResult> done_;
};

// Start, keeping a handle on the child (captured output is dropped).
Result<WatchedChild> StartWatched(const std::vector<std::string>& argv, const RunOptions& opts = {});

}  // namespace veltra::core
