/*
 * Keeps a checklist of steps and shows it either as a redrawn block or, on a plain region, as one
 * printed line per step. Callers move steps by key; each change is made under the mutex, then
 * drawn after it is released. A ticker thread redraws while a step runs, so its spinner turns.
 * Older settled steps are committed above the block and leave it for good. Finish must come before
 * the region is closed, as the one-step Run helper at the end does.
 */
#include "ui/live/list.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/cells/width.h"
#include "ui/color.h"

namespace veltra::live {

namespace {

bool Settled(State s) { return s != StatePending && s != StateRunning; }

struct Look {
  std::string_view glyph_color;
  std::string_view label_color;
  bool elapsed;
};

// Only finished and warned steps show their time. The return after the switch covers values
// outside the enum.
Look LookOf(State s) {
  switch (s) {
    case StatePending:
      return {ui::Faint, ui::Dim, false};
    case StateRunning:
      return {ui::Brand, ui::Strong, false};
    case StateDone:
    case StateDetail:
      return {ui::Success, ui::Muted, true};
    case StateWarn:
      return {ui::Warning, ui::Muted, true};
    case StateFail:
      return {ui::Danger, ui::Muted, false};
    case StateSkip:
      return {ui::Dim, ui::Dim, false};
  }
  return {ui::Dim, ui::Dim, false};
}

}  // namespace

// Zero or less gives an empty text, which is how a step that was never started shows no time.
// Otherwise 0.4 ms gives "0ms", 1.5 s gives "1.5s" and 125 s gives "2m05s".
std::string FormatElapsed(Clock::duration d) {
  using namespace std::chrono;
  if (d < nanoseconds(1)) return {};
  if (d < seconds(1)) return fmt::format("{}ms", duration_cast<milliseconds>(d).count());
  if (d < seconds(60)) return fmt::format("{:.1f}s", duration<double>(d).count());
  const auto total = duration_cast<seconds>(d).count();
  return fmt::format("{}m{:02}s", total / 60, total % 60);
}

// The spinner needs the glyphs and the start time, which in turn needs the clock. Members are
// initialised in the order of their declaration, so the class must keep these in that order.
List::List(std::shared_ptr<Region> region, std::string title, std::vector<Step> steps, Now now)
    : r_(std::move(region)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      g_(GlyphsFor(r_->Caps().unicode)),
      started_(now_()),
      sp_(g_.spinner, started_),
      title_(std::move(title)),
      steps_(std::move(steps)) {
  int widest = 0;
  for (const auto& s : steps_) widest = std::max(widest, platform::cells::Width(s.label));
  // Two blanks of indent, the glyph and a blank come before the label, and two blanks follow the
  // widest one, so details start in one column.
  col_ = widest + 6;
  if (r_->Plain()) {
    // Plain output gets the title just once; a later Title call prints nothing there.
    if (!title_.empty()) r_->Out()->Write(title_ + "\n");
    return;
  }
  try {
    ticker_ = std::thread([this] { Tick(); });
  } catch (const std::system_error&) {
    // No thread to be had: the list still draws on every change, only the
    // spinner stands still between them.
  }
  Repaint();
}

List::~List() { Finish(); }

std::unique_ptr<List> NewList(std::shared_ptr<Region> region, std::string title, std::vector<Step> steps,
                              List::Now now) {
  return std::make_unique<List>(std::move(region), std::move(title), std::move(steps), std::move(now));
}

// The caller holds mu_. If keys repeat, the first step wins; an unknown key gives null, which the
// callers ignore.
Step* List::Find(std::string_view key) {
  for (auto& s : steps_) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

void List::Title(std::string title) {
  {
    std::lock_guard lock(mu_);
    title_ = std::move(title);
  }
  if (!r_->Plain()) Repaint();
}

void List::Start(std::string_view key) {
  std::string plain;
  {
    std::lock_guard lock(mu_);
    Step* s = Find(key);
    if (!s) return;
    s->state = StateRunning;
    s->started = now_();
    // No newline yet: the result from PrintPlain completes the line, as in "Generating keys... OK
    // (step 1)".
    if (r_->Plain()) plain = fmt::format("{}... ", s->label);
  }
  if (r_->Plain()) {
    r_->Out()->Write(plain);
  } else {
    Repaint();
  }
}

void List::Done(std::string_view key, std::string_view detail) { Settle(key, StateDone, detail); }
void List::Warn(std::string_view key, std::string_view detail) { Settle(key, StateWarn, detail); }
void List::Fail(std::string_view key, std::string_view detail) { Settle(key, StateFail, detail); }

void List::Settle(std::string_view key, State state, std::string_view detail) {
  Step copy;
  {
    std::lock_guard lock(mu_);
    Step* s = Find(key);
    if (!s) return;
    s->state = state;
    s->detail = std::string(detail);
    // A step settled without Start still has the zero start time, and measuring from it would give
    // a meaningless duration.
    if (s->started != Clock::time_point{}) s->elapsed = now_() - s->started;
    // The copy lets PrintPlain write without the lock.
    copy = *s;
  }
  if (r_->Plain()) {
    PrintPlain(copy);
    return;
  }
  // Older lines are committed first, so the repaint that follows already leaves them out.
  Trim();
  Repaint();
}

void List::PrintPlain(const Step& s) {
  std::string text;
  switch (s.state) {
    case StateDone:
      text = ui::Colored(ui::Success, "OK");
      if (!s.detail.empty()) text = fmt::format("{} ({})", text, s.detail);
      break;
    case StateWarn:
      text = ui::Colored(ui::Warning, s.detail.empty() ? std::string_view("warning") : s.detail);
      break;
    case StateFail:
      text = ui::Colored(ui::Danger, "failed");
      break;
    case StateSkip:
      text = ui::Colored(ui::Dim, "skipped");
      break;
    case StateDetail:
      text = ui::Colored(ui::Success, s.detail);
      break;
    case StatePending:
    case StateRunning:
      // These states have no result to print, so the open line stays open.
      return;
  }
  r_->Out()->Write(text + "\n");
}

std::string List::StepLine(const Step& s) const {
  const Look look = LookOf(s.state);
  std::string_view glyph;
  switch (s.state) {
    case StatePending:
      glyph = g_.pending;
      break;
    case StateRunning:
      glyph = sp_.Frame(now_());
      break;
    case StateDone:
    case StateDetail:
      glyph = g_.done;
      break;
    case StateWarn:
      glyph = g_.warn;
      break;
    case StateFail:
      glyph = g_.fail;
      break;
    case StateSkip:
      glyph = g_.skip;
      break;
  }
  std::string line = "  " + ui::Colored(look.glyph_color, glyph) + " " + ui::Colored(look.label_color, s.label);
  std::string right = s.detail;
  if (look.elapsed) {
    const std::string e = FormatElapsed(s.elapsed);
    // A detail and a time are joined by two blanks, as in "step 1  60ms".
    if (!e.empty()) right = right.empty() ? e : right + "  " + e;
  }
  if (right.empty()) return line;
  return platform::cells::Pad(line, col_) + ui::Colored(ui::Dim, right);
}

std::vector<std::string> List::FrameLocked() const {
  std::vector<std::string> out;
  if (!title_.empty()) {
    // The spinner runs until every live step has settled; the scan stops
    // at the first step still pending or running.
    bool all_settled = true;
    // Committed steps are all settled, so the scan can skip them.
    for (size_t i = committed_; i < steps_.size(); ++i) {
      if (!Settled(steps_[i].state)) {
        all_settled = false;
        break;
      }
    }
    const std::string indicator =
        all_settled ? ui::Colored(ui::Success, g_.done) : ui::Colored(ui::Brand, sp_.Frame(now_()));
    out.push_back(indicator + " " + ui::BoldColored(ui::Strong, title_));
  }
  // Counts pending steps over the whole list: with the first of seven running, the block shows
  // that one and the next two.
  int pending = 0;
  for (size_t i = committed_; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    // Only the next two pending steps show; later ones appear as earlier
    // ones start.
    if (s.state == StatePending && ++pending > 2) continue;
    out.push_back(StepLine(s));
  }
  return out;
}

std::vector<std::string> List::Frame() const {
  std::lock_guard lock(mu_);
  return FrameLocked();
}

bool List::RunningLocked() const {
  for (size_t i = committed_; i < steps_.size(); ++i) {
    if (steps_[i].state == StateRunning) return true;
  }
  return false;
}

// The list lock is released before the region is called.
void List::Repaint() { r_->Set(Frame()); }

// Keeps at most three settled steps at the head of the block. With four done, the oldest is
// committed; a step still running at the head holds back all behind it, so the order on screen
// stays that of the list. Each round commits one line and takes the lock afresh, because the
// region is called without it.
void List::Trim() {
  for (;;) {
    std::string line;
    {
      std::lock_guard lock(mu_);
      size_t settled = 0;
      for (size_t i = committed_; i < steps_.size() && Settled(steps_[i].state); ++i) ++settled;
      if (settled <= 3) return;
      line = StepLine(steps_[committed_]);
      ++committed_;
    }
    r_->Commit({line});
  }
}

void List::Tick() {
  std::unique_lock lock(mu_);
  auto next = Clock::now() + sp_.Interval();
  while (!stopped_) {
    if (stop_cv_.wait_until(lock, next, [this] { return stopped_; })) break;
    next += sp_.Interval();
    // With no step running the tick draws nothing; the lock stays held until the wait releases it.
    if (!RunningLocked()) continue;
    auto lines = FrameLocked();
    lock.unlock();
    r_->Set(lines);
    lock.lock();
  }
}

Clock::duration List::Finish() {
  bool first = false;
  {
    std::lock_guard lock(mu_);
    if (!stopped_) {
      // Only the call that sets the flag joins the thread and draws. Later ones, such as that of
      // the destructor, just return the time since the start.
      stopped_ = true;
      first = true;
    }
  }
  stop_cv_.notify_all();
  const auto took = now_() - started_;
  if (!first) return took;
  // The join comes before the last repaint, so an older frame from the ticker cannot replace it.
  // mu_ is free here, as Tick needs it to leave.
  if (ticker_.joinable()) ticker_.join();
  if (!r_->Plain()) Repaint();
  return took;
}

void List::Log(std::string_view line) {
  if (line.empty()) return;
  r_->Commit({std::string(line)});
}

core::Status Run(Output out, ui::Caps caps, std::string_view label, const TaskFunc& task) {
  auto region = NewRegion(std::move(out), caps);
  // The empty title leaves out the heading, so the block is the single step line.
  auto list = NewList(region, "", {Step{.key = "task", .label = std::string(label)}});
  list->Start("task");
  // An empty task counts as a success with a default outcome.
  core::Result<TaskOutcome> r = task ? task() : core::Result<TaskOutcome>(TaskOutcome{});
  core::Status result;
  if (!r) {
    list->Fail("task", r.error().Message());
    result = std::unexpected(r.error());
  } else if (r->state >= StateDone) {
    // The comparison above relies on the order of the State enum: pending and running must come
    // before StateDone. A task that returns one of those two is shown as done.
    list->Settle("task", r->state, r->detail);
  } else {
    list->Done("task", r->detail);
  }
  list->Finish();
  region->CloseAndCommit();
  return result;
}

core::Status Run(std::string_view label, const TaskFunc& task) { return Run(Stdout(), ui::Current(), label, task); }

TaskFunc Task(std::function<core::Result<std::string>()> fn) {
  // The function moves into the closure, so the task can outlive this call. Its text becomes the
  // detail of the finished step, and an error passes through unchanged.
  return [fn = std::move(fn)]() -> core::Result<TaskOutcome> {
    auto r = fn();
    if (!r) return std::unexpected(r.error());
    return TaskOutcome{StateDone, std::move(*r)};
  };
}

}  // namespace veltra::live
