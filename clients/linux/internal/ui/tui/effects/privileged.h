// Privileged actions: the UI runs as the invoking user and changes the host
// only by running its own executable's command-line client as root, through
// the privilege helper detected at start (sudo, doas, pkexec, or none when
// already root). One action is tracked at a time (busy.h):
//
//   return startPrivileged(m, "Connecting to de-fra-01", "connect", {"connect", "de-fra-01"});
//
// When the helper has no cached credentials the terminal is first handed to
// its password prompt. The child runs in a session of its own with its
// output in the session log, and its end is awaited off the loop. Every
// message carries the action's identifier; one that no longer matches
// busyID belongs to an ended or replaced action and only its log is used.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "platform/loop/cmd.h"
#include "privilege/helper.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The helper's prompt has returned.
struct elevatePrimedMsg {
  int64_t id = 0;
  std::string action;
  std::vector<std::string> args;
  std::optional<core::Error> err;
};

// The child was started, or could not be.
struct privilegedMsg {
  int64_t id = 0;
  std::string action;
  std::optional<core::WatchedChild> child;
  std::optional<core::Error> err;
};

// The child has ended; `lines` are the session log's last lines.
struct privilegedExitMsg {
  int64_t id = 0;
  std::string action;
  std::vector<std::string> lines;
  std::optional<core::Error> err;
};

// Begins an action: busy with a fresh identifier, the log shown and
// removed, then the child started, or the helper's prompt first.
loop::Cmd startPrivileged(model& m, std::string label, std::string action, std::vector<std::string> args);

// Whether the helper would elevate now without asking (runs its check on
// the calling thread): always as root, never without a helper.
bool elevationReady(const model& m);

// Hands the terminal to the helper's prompt; without a prompt command the
// answer carries the no-helper error.
loop::Cmd primeElevation(const model& m, int64_t id, std::string action, std::vector<std::string> args);

// Starts the child off the loop and answers a privilegedMsg.
loop::Cmd privileged(const model& m, std::vector<std::string> args, int64_t id, std::string action);

// Waits for the child's end, then reads the session log.
loop::Cmd awaitPrivileged(core::WatchedChild child, int64_t id, std::string action);

// The one-line reason of a failure in the child's output: the rest of the
// first line starting "Error:", else the last line that is not blank, else
// "no output"; trimmed.
std::string logFailure(const std::vector<std::string>& lines);

// The advice to run the command by hand when the helper would not
// elevate without a prompt.
core::Error manualHint(const privilege::Helper& helper, const std::vector<std::string>& args);

// A cancel whose disconnect ended while the cancelled connect's child still
// runs (it had not yet taken the connect lock, so there was no owner to
// stop) disconnects again after a pause, up to kCancelRounds times, until
// that child has ended: a cancelled connect never ends up connected.
inline constexpr int kCancelRounds = 20;
inline constexpr std::chrono::milliseconds kCancelPause{500};
struct cancelAgainMsg {
  int64_t id = 0;  // the cancel action it belongs to
};
loop::Cmd cancelAgain(model& m);
loop::Cmd onCancelAgain(model& m, const cancelAgainMsg& msg);

loop::Cmd onElevatePrimed(model& m, const elevatePrimedMsg& msg);
loop::Cmd onPrivileged(model& m, const privilegedMsg& msg);
loop::Cmd onPrivilegedExit(model& m, const privilegedExitMsg& msg);

}  // namespace veltra::tui
