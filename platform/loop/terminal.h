// The terminal the loop draws on: its descriptors, raw mode, the alternate
// screen and the size. Run uses it; it is public for the tests and for
// programs that need the same set-up.
//
//   auto t = Terminal::Open(-1, -1);     // standard streams, or /dev/tty
//   t->Enter();                           // raw mode, alternate screen, hidden cursor
//   t->Leave();                           // everything as it was
//
// Raw mode turns ICRNL, IXON, ISIG, ECHO, ICANON and IEXTEN off, so ctrl+c
// is a key and not a signal. While the terminal is entered a fatal signal
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT) restores it from the signal handler
// before the process ends by that signal (see signals.h).
#pragma once

#include <termios.h>

#include <expected>
#include <memory>
#include <string_view>

#include "platform/loop/error.h"
#include "platform/loop/msg.h"

namespace veltra::platform::loop {

class Terminal {
 public:
  // -1 for a descriptor means standard input (or output) when it is a
  // terminal, else /dev/tty opened for the purpose (close-on-exec).
  static std::expected<std::unique_ptr<Terminal>, Error> Open(int in_fd, int out_fd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  Status Enter();
  // Restores the modes saved by Open and leaves the alternate screen; safe
  // to call when not entered.
  void Leave();
  bool Entered() const { return entered_; }

  // The size in cells; 80x24 when the terminal does not say.
  WindowSize Size() const;
  Status Write(std::string_view bytes);

  int In() const { return in_; }
  int Out() const { return out_; }

 private:
  Terminal() = default;

  int in_ = -1, out_ = -1;
  int owned_ = -1;  // /dev/tty when we opened it
  termios saved_{};
  bool entered_ = false;
};

// The bytes that undo Enter's screen modes (alternate screen, cursor,
// auto-wrap); also written from the signal handler.
inline constexpr std::string_view kLeaveScreen = "\033[0m\033[?7h\033[?25h\033[?1049l";
inline constexpr std::string_view kEnterScreen = "\033[?1049h\033[?25l\033[?7l\033[0m\033[H\033[2J";

}  // namespace veltra::platform::loop
