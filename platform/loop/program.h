// The model-update-view loop. An application is a Model: Init gives the
// first command, Update takes one message and returns at most one command,
// View returns the whole screen as lines joined by "\n".
//
//   class App : public loop::Model {
//     loop::Cmd Init() override { return Tick(); }
//     loop::Cmd Update(const loop::Msg& m) override {
//       if (const auto* k = m.As<loop::Key>(); k && k->String() == "q") return loop::Quit();
//       if (const auto* s = m.As<loop::WindowSize>()) size_ = *s;
//       return {};                          // an unknown message: nothing, no command
//     }
//     std::string View() override { ... }   // may correct scroll offsets, so not const
//   };
//   loop::Status st = loop::Run(app);       // returns after Quit, or with the error that stopped it
//
// Run enters the alternate screen and raw mode with the cursor hidden and
// auto-wrap off (no mouse, no bracketed paste, no focus reports), delivers
// a WindowSize before the first frame and after every resize, then hands
// every message to Update one at a time and redraws from View when the
// messages that arrived together are handled. Init, Update, View and every
// command constructor run on the thread that called Run, and only there
// may the model change. On Quit, or on an error reading or writing the
// terminal, the terminal is restored and Run returns at once; running
// commands are abandoned (cmd.h). SIGTERM and SIGHUP restore the terminal
// and end the process by that signal; ctrl+c is a key. One Run at a time
// per process.
#pragma once

#include <chrono>
#include <string>

#include "platform/loop/cmd.h"
#include "platform/loop/error.h"
#include "platform/loop/key.h"
#include "platform/loop/msg.h"

namespace veltra::platform::loop {

class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() = 0;
};

struct Options {
  // The terminal's descriptors; -1: standard input and output when they
  // are a terminal, else /dev/tty.
  int input_fd = -1;
  int output_fd = -1;
  // How long a lone ESC waits for the rest of a sequence before it is "esc".
  std::chrono::milliseconds esc_timeout{40};
};

[[nodiscard]] Status Run(Model& model, const Options& options = {});

}  // namespace veltra::platform::loop
