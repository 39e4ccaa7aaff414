// Commands: what Update returns to have work done outside the model. A
// command is a value with a debug label; the loop runs it and hands its
// one answer (a message, or none) back to Update.
//
//   return loop::Batch(
//       loop::Tick("tick", 250ms, [](auto now) -> loop::Msg { return TickMsg{now}; }),
//       loop::Do("fetchWho", [client] { return WhoMsg{client->WhoAmI()}; }));
//
// Rules the runtime keeps:
// - The command's constructor runs where it is called (the loop thread,
//   inside Update); its function runs elsewhere and captures copies (a
//   client handle, an id, a deadline), never a reference to the model.
// - Do runs on a worker thread. An idle worker is reused, otherwise a new
//   one starts, so a command that waits for hours (a child process, a 30 s
//   API call) never holds up another command or a timer.
// - Batch drops empty entries; none left is no command, one left is that
//   command; batches nest; results arrive as each one finishes.
// - Tick fires once after its delay; its function runs on the loop thread
//   at that moment, so it should only build a message.
// - Quit ends Run at once: the terminal is restored and running commands
//   are abandoned (their answers are dropped), never killed. Whatever a
//   running command captured must therefore outlive Run.
// - Exec and Suspend hand the terminal over: the loop stops reading keys,
//   leaves the alternate screen and raw mode, runs the program (with the
//   terminal as its standard streams) or the function (which uses the
//   process's own streams), then takes the terminal back, delivers a fresh
//   WindowSize, redraws the whole screen and delivers the answer.
//
// Tests assert what Update returned without running it: Label(),
// Children() of a batch, Delay() of a tick, Argv() of an Exec, or
// Labels(cmd) for every label in order; Run() calls a Do, Tick or Suspend
// function on the calling thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/error.h"
#include "platform/loop/msg.h"

namespace veltra::platform::loop {

class Cmd {
 public:
  enum class Kind { kNone, kDo, kBatch, kTick, kQuit, kExec, kSuspend };

  Cmd() = default;  // no command

  explicit operator bool() const { return node_ != nullptr; }
  Kind kind() const;
  const std::string& Label() const;
  const std::vector<Cmd>& Children() const;
  std::chrono::milliseconds Delay() const;
  const std::vector<std::string>& Argv() const;

  // Runs a Do, Tick or Suspend function here and returns its answer (no
  // message for the other kinds). For tests and for the runtime.
  Msg Run() const;
  // An Exec's answer to its program's outcome.
  Msg Answer(Status outcome) const;

  struct Node;

 private:
  friend Cmd MakeCmd(std::shared_ptr<const Node>);
  std::shared_ptr<const Node> node_;
};

Cmd Do(std::string label, std::function<Msg()> fn);
Cmd Tick(std::string label, std::chrono::milliseconds delay,
         std::function<Msg(std::chrono::system_clock::time_point)> fn);
Cmd Quit();
// `argv[0]` is looked up on the search path. `done` gets the outcome:
// success, or "exit status N", "killed by signal N" or "start PROGRAM: why".
Cmd Exec(std::string label, std::vector<std::string> argv, std::function<Msg(Status)> done);
Cmd Suspend(std::string label, std::function<Msg()> fn);

Cmd Batch(std::vector<Cmd> cmds);
template <class... C>
  requires(std::is_same_v<std::decay_t<C>, Cmd> && ...)
Cmd Batch(C&&... cmds) {
  return Batch(std::vector<Cmd>{std::forward<C>(cmds)...});
}

// Labels of every command in `cmd` in order, batches walked depth first;
// empty for no command.
std::vector<std::string> Labels(const Cmd& cmd);

}  // namespace veltra::platform::loop
