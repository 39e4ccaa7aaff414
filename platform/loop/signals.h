// The loop's signal handling, process-wide while a SignalWatch lives (one
// at a time):
// - SIGWINCH and SIGCONT wake the loop through Fd();
// - SIGTERM, SIGHUP, SIGINT and SIGQUIT restore an armed terminal from the
//   handler (only async-signal-safe calls) and end the process by the same
//   signal;
// - during a hand-over SIGINT and SIGQUIT are caught by a handler that does
//   nothing, so ctrl+c at a child's prompt ends the child (exec resets a
//   caught signal) but not the UI.
// Previous handlers come back when the watch is destroyed. SIGCHLD is not
// touched: children are reaped by pid where they are started.
#pragma once

#include <termios.h>

#include <expected>
#include <memory>

#include "platform/loop/error.h"

namespace veltra::platform::loop {

class SignalWatch {
 public:
  static std::expected<std::unique_ptr<SignalWatch>, Error> Install();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int Fd() const { return read_; }
  struct Seen {
    bool resized = false;
    bool continued = false;
  };
  Seen Drain();
  void HandOver(bool on);

 private:
  SignalWatch() = default;
  int read_ = -1;
  int write_ = -1;
};

// What the fatal-signal handler restores (set by Terminal::Enter and
// cleared by Terminal::Leave).
void ArmRestore(int in_fd, int out_fd, const termios& saved);
void DisarmRestore();

}  // namespace veltra::platform::loop
