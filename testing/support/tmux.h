// A private tmux server for tests that drive a program in a real terminal.
// The server runs on its own socket file in the test's temporary folder, so
// it is never anyone else's and nothing is left in the system's tmux
// folder; the destructor kills it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "testing/support/support.h"

namespace veltra::testing {

class Tmux {
 public:
  Tmux() = default;
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // One tmux command on this server.
  core::Result<core::RunResult> Cmd(std::vector<std::string> args);

  // Starts session `name` running `command` (through /bin/sh) in a pane of
  // this size. A clear of the whole screen is not copied into the
  // scroll-back, which Screen reads too.
  core::Status Start(const std::string& name, const std::string& command, int width, int height);

  // The whole pane, scroll-back included, one entry per row, escapes removed.
  std::vector<std::string> Screen();
  // Only the rows on screen now, every one of them (empty ones included).
  std::vector<std::string> Visible();
  // Polls the screen until a row holds `text`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool CursorVisible();
  // Types the keys (tmux key names, or literal text with `literal`).
  core::Status SendKeys(const std::vector<std::string>& keys, bool literal = false);
  core::Status Resize(int width, int height);
  // The process id of the pane's command.
  pid_t PanePid();

 private:
  std::string name_ = "t";
  TempDir dir_;
  std::string socket_ = (dir_.path() / "tmux.sock").string();
};

// The screen as text, each row between "|" and a line feed, for messages.
std::string DumpScreen(const std::vector<std::string>& screen);

// The numbers of the rows that hold `text`, top first.
std::vector<size_t> RowsWith(const std::vector<std::string>& screen, const std::string& text);

}  // namespace veltra::testing
