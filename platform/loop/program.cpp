/*
 * Runs a Model on a terminal from one thread, cycling through handling messages, drawing and
 * waiting. Wait turns key bytes, signals, worker answers and due timers into messages on queue_.
 * Handle feeds these to Update and passes each returned command to Schedule, which starts a worker
 * job, sets a timer, queues a hand-over or ends the loop. The queue, the timers and the renderer
 * are touched by this thread alone, so they carry no lock.
 */
#include "platform/loop/program.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <queue>

#include "platform/loop/decoder.h"
#include "platform/loop/renderer.h"
#include "platform/loop/signals.h"
#include "platform/loop/spawn.h"
#include "platform/loop/terminal.h"
#include "platform/loop/workers.h"

namespace veltra::platform::loop {

namespace {

using Clock = std::chrono::steady_clock;

// A tick that has not fired yet. With std::greater the priority queue keeps the earliest `at` on
// top; when two times are equal, the lower seq, the one scheduled first, goes first.
struct Timer {
  Clock::time_point at;
  uint64_t seq;
  Cmd cmd;
  bool operator>(const Timer& o) const { return at != o.at ? at > o.at : seq > o.seq; }
};

class Program {
 public:
  Program(Model& m, const Options& o) : model_(m), opts_(o) {}

  Status Run() {
    auto sig = SignalWatch::Install();
    if (!sig) return std::unexpected(sig.error());
    signals_ = std::move(*sig);
    auto term = Terminal::Open(opts_.input_fd, opts_.output_fd);
    if (!term) return std::unexpected(term.error());
    term_ = std::move(*term);
    if (auto st = term_->Enter(); !st) return st;
    inbox_ = Inbox::Make();
    workers_.emplace(inbox_);

    size_ = term_->Size();
    // Init runs once the workers exist, since its command may submit work at once. If that command
    // is a quit, the loop below is never entered and no frame is drawn.
    Schedule(model_.Init());
    queue_.push_front(size_);
    Status st;
    while (!quit_) {
      Handle();
      if (quit_) break;
      if (st = Draw(); !st) break;
      if (st = Wait(); !st) break;
    }
    inbox_->Close();
    workers_.reset();
    term_->Leave();
    return st;
  }

 private:
  void Schedule(const Cmd& c) {
    switch (c.kind()) {
      case Cmd::Kind::kNone:
        return;
      case Cmd::Kind::kBatch:
        for (const auto& child : c.Children()) Schedule(child);
        return;
      case Cmd::Kind::kDo:
        workers_->Submit([c] { return c.Run(); });
        return;
      case Cmd::Kind::kTick:
        // The delay counts from now and the timer fires once; a repeating tick needs Update to
        // return a new one each time.
        timers_.push(Timer{Clock::now() + c.Delay(), next_seq_++, c});
        return;
      case Cmd::Kind::kQuit:
        quit_ = true;
        return;
      case Cmd::Kind::kExec:
      case Cmd::Kind::kSuspend:
        handovers_.push_back(c);
        return;
    }
  }

  // Every waiting message to Update, in order; hand-overs run between
  // messages, in the order they were asked for.
  void Handle() {
    while (!quit_ && (!queue_.empty() || !handovers_.empty())) {
      if (!handovers_.empty()) {
        const Cmd c = handovers_.front();
        handovers_.pop_front();
        HandOver(c);
        continue;
      }
      Msg m = std::move(queue_.front());
      queue_.pop_front();
      if (const auto* s = m.As<WindowSize>()) size_ = *s;
      Schedule(model_.Update(m));
    }
  }

  void HandOver(const Cmd& c) {
    std::vector<Key> keys;
    decoder_.Flush(keys);
    for (auto& k : keys) queue_.push_back(k);
    term_->Leave();
    signals_->HandOver(true);
    // Blocks the loop's thread until the child or the function is done: no frame is drawn and no
    // timer fires meanwhile. Timers that fell due in that time run in the next Wait.
    Msg answer = c.kind() == Cmd::Kind::kExec ? c.Answer(RunOnTerminal(c.Argv(), term_->In(), term_->Out())) : c.Run();
    signals_->HandOver(false);
    if (auto st = term_->Enter(); !st) {
      error_ = st.error();
      quit_ = true;
      return;
    }
    renderer_.Invalidate();
    size_ = term_->Size();
    queue_.push_back(size_);
    if (answer) queue_.push_back(std::move(answer));
  }

  Status Draw() {
    if (error_) return std::unexpected(*error_);
    const std::string bytes = renderer_.Frame(model_.View(), size_.width, size_.height);
    if (bytes.empty()) return {};
    return term_->Write(bytes);
  }

  int Timeout() const {
    std::optional<Clock::time_point> at;
    if (!timers_.empty()) at = timers_.top().at;
    if (esc_deadline_ && (!at || *esc_deadline_ < *at)) at = esc_deadline_;
    if (!at) return -1;
    // Rounded up because poll counts whole milliseconds: with 0.4 ms left, rounding down would
    // give 0 and the loop would spin until the timer is due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
  }

  Status Wait() {
    pollfd fds[3] = {{term_->In(), POLLIN, 0}, {inbox_->Fd(), POLLIN, 0}, {signals_->Fd(), POLLIN, 0}};
    const int r = ::poll(fds, 3, Timeout());
    if (r < 0 && errno != EINTR) return std::unexpected(Error{std::string("wait for input: ") + std::strerror(errno)});
    if (r > 0 && fds[2].revents) {
      const auto seen = signals_->Drain();
      if (seen.continued) {
        // Stopped and continued: the shell may have reset the terminal.
        term_->Leave();
        if (auto st = term_->Enter(); !st) return st;
        renderer_.Invalidate();
      }
      if (seen.resized || seen.continued) {
        // Needed even though Frame notices a new size: a quick change from 80 to 100 columns and
        // back to 80 looks like no change to it, yet the screen may have been disturbed.
        renderer_.Invalidate();
        queue_.push_back(term_->Size());
      }
    }
    // Any event counts, not just POLLIN: a hang-up must reach read(), whose result ends the loop.
    if (r > 0 && fds[0].revents) {
      if (auto st = ReadKeys(); !st) return st;
    }
    // Every wake-up takes what the workers have answered, whatever woke
    // the loop: the inbox's descriptor only cuts the wait short, so an
    // answer whose wake-up never came still arrives with the next key,
    // signal or timer (the UI's own tick among them) instead of never.
    for (auto& m : inbox_->Drain()) queue_.push_back(std::move(m));
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.top().at <= now) {
      Msg m = timers_.top().cmd.Run();
      timers_.pop();
      if (m) queue_.push_back(std::move(m));
    }
    // Checked after ReadKeys, so that bytes arriving in this same wake-up can still complete a
    // sequence: with the default 40 ms limit, ESC at 0 ms and "[A" read at 40 ms give "up", not
    // "esc".
    if (esc_deadline_ && *esc_deadline_ <= now) {
      std::vector<Key> keys;
      decoder_.Flush(keys);
      for (auto& k : keys) queue_.push_back(k);
      esc_deadline_.reset();
    }
    return {};
  }

  Status ReadKeys() {
    // Input beyond the buffer stays readable, so the next poll returns at once; a long paste is
    // handled and drawn in steps of at most 4096 bytes.
    char buf[4096];
    const ssize_t n = ::read(term_->In(), buf, sizeof buf);
    if (n == 0) return std::unexpected(Error{"read the terminal: end of input"});
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return {};
      return std::unexpected(Error{std::string("read the terminal: ") + std::strerror(errno)});
    }
    std::vector<Key> keys;
    decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), keys);
    for (auto& k : keys) queue_.push_back(k);
    if (decoder_.Pending()) {
      esc_deadline_ = Clock::now() + opts_.esc_timeout;
    } else {
      esc_deadline_.reset();
    }
    return {};
  }

  Model& model_;
  const Options opts_;
  std::unique_ptr<SignalWatch> signals_;
  std::unique_ptr<Terminal> term_;
  std::shared_ptr<Inbox> inbox_;
  std::optional<Workers> workers_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<Msg> queue_;
  std::deque<Cmd> handovers_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  uint64_t next_seq_ = 0;
  std::optional<Clock::time_point> esc_deadline_;
  std::optional<Error> error_;
  WindowSize size_;
  bool quit_ = false;
};

}  // namespace

Status Run(Model& model, const Options& options) { return Program(model, options).Run(); }

}  // namespace veltra::platform::loop
