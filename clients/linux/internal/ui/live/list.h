// A checklist of named steps: each shows a glyph for its state, its label
// and, once settled, a detail and the time it took, under a title with a
// spinner. On a terminal it is a live region animated every 80 ms whose
// settled steps scroll away above it (at most three stay live); elsewhere
// it prints one plain line per step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "ui/live/glyphs.h"
#include "ui/live/region.h"

namespace veltra::live {

enum State : uint8_t {
  StatePending = 0,
  StateRunning = 1,
  StateDone = 2,
  StateWarn = 3,
  StateFail = 4,
  StateSkip = 5,
  StateDetail = 6,  // done, the detail being its plain-text outcome
};

using Clock = std::chrono::steady_clock;

struct Step {
  std::string key;  // how the caller names the step
  std::string label;
  std::string detail;
  State state = StatePending;
  Clock::duration elapsed{};    // from Start to the settle
  Clock::time_point started{};  // zero until Start
};

// "" for no time, "250ms", "1.3s", "1m05s" (all truncated, not rounded,
// except the tenth of a second).
std::string FormatElapsed(Clock::duration d);

class List {
 public:
  // The clock the spinner and the elapsed times read; tests freeze it.
  using Now = std::function<Clock::time_point()>;

  List(std::shared_ptr<Region> region, std::string title, std::vector<Step> steps, Now now = {});
  ~List();  // finishes the animation if Finish was not called
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  void Title(std::string title);
  // Unknown keys are ignored by every step operation.
  void Start(std::string_view key);
  void Done(std::string_view key, std::string_view detail);
  void Warn(std::string_view key, std::string_view detail);
  void Fail(std::string_view key, std::string_view detail);
  // Settles with any state (Skip and Detail have no shorthand). A step
  // never started keeps an elapsed time of zero; settling again overwrites.
  void Settle(std::string_view key, State state, std::string_view detail);
  // Ends the animation, draws the last frame and returns the time since the
  // list was made. The caller closes the region afterwards.
  Clock::duration Finish();
  // Commits a non-empty line above the live block; the output capture's
  // sink during a checklist. Safe from any thread.
  void Log(std::string_view line);

  // The lines the region is given now.
  std::vector<std::string> Frame() const;

 private:
  std::string StepLine(const Step& s) const;  // lock held
  std::vector<std::string> FrameLocked() const;
  bool RunningLocked() const;
  void Repaint();
  void Trim();
  void PrintPlain(const Step& s);
  void Tick();
  Step* Find(std::string_view key);

  mutable std::mutex mu_;
  std::shared_ptr<Region> r_;
  Now now_;
  Glyphs g_;
  Clock::time_point started_;
  Spinner sp_;
  std::string title_;
  std::vector<Step> steps_;
  size_t committed_ = 0;
  int col_ = 0;
  bool stopped_ = false;
  std::condition_variable stop_cv_;
  std::thread ticker_;
};

std::unique_ptr<List> NewList(std::shared_ptr<Region> region, std::string title, std::vector<Step> steps,
                              List::Now now = {});

// What a task of Run reports: the state to settle with (Pending and Running
// count as Done) and the detail.
struct TaskOutcome {
  State state = StateDone;
  std::string detail;
};
using TaskFunc = std::function<core::Result<TaskOutcome>()>;

// Runs one slow task as a one-step checklist on Stdout, leaving its settled
// line on screen; an error fails the step with the error's text and is
// returned.
core::Status Run(std::string_view label, const TaskFunc& task);
// The same on a given output and terminal.
core::Status Run(Output out, ui::Caps caps, std::string_view label, const TaskFunc& task);
// A task whose only outcome is a detail (or an error).
TaskFunc Task(std::function<core::Result<std::string>()> fn);

}  // namespace veltra::live
