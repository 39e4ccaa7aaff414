/*
 * Runs tasks on detached threads and collects their results in an inbox whose eventfd wakes the
 * loop. Submit queues a task, then wakes an idle thread or starts one; Work runs it and posts the
 * answer. Threads share ownership of State, so a running task can outlast the Workers object.
 */
#include "platform/loop/workers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <system_error>
#include <thread>

namespace veltra::platform::loop {

namespace {

// A thread idle for this long ends; the next busy spell starts new ones.
constexpr auto kIdleLife = std::chrono::seconds(30);

}  // namespace

std::shared_ptr<Inbox> Inbox::Make() {
  std::shared_ptr<Inbox> in(new Inbox());
  in->fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return in;
}

Inbox::~Inbox() {
  if (fd_ >= 0) ::close(fd_);
}

void Inbox::Post(Msg m) {
  if (!m) return;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    msgs_.push_back(std::move(m));
  }
  // Signalled after queueing, so a woken loop finds the message.
  const uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

std::vector<Msg> Inbox::Drain() {
  // Resets the counter before taking the list. The other way round, a post in between could lose
  // its wake-up while its message stayed queued; this way the worst case is one empty Drain.
  uint64_t count = 0;
  (void)!::read(fd_, &count, sizeof count);
  std::lock_guard lock(mu_);
  return std::exchange(msgs_, {});
}

void Inbox::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  msgs_.clear();
}

struct Workers::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<Msg()>> tasks;
  int idle = 0;
  bool stopping = false;
  std::shared_ptr<Inbox> inbox;
};

namespace {

void Work(std::shared_ptr<Workers::State> s) {
  std::unique_lock lock(s->mu);
  while (true) {
    ++s->idle;
    const bool got = s->cv.wait_for(lock, kIdleLife, [&] { return s->stopping || !s->tasks.empty(); });
    --s->idle;
    if (s->stopping || !got) return;
    auto task = std::move(s->tasks.front());
    s->tasks.pop_front();
    // Unlocked while the task runs, or a slow one would hold up Submit and the other threads.
    lock.unlock();
    Msg m = task();
    s->inbox->Post(std::move(m));
    lock.lock();
  }
}

}  // namespace

Workers::Workers(std::shared_ptr<Inbox> inbox) : state_(std::make_shared<State>()) { state_->inbox = std::move(inbox); }

Workers::~Workers() {
  std::lock_guard lock(state_->mu);
  state_->stopping = true;
  state_->tasks.clear();
  state_->cv.notify_all();
}

void Workers::Submit(std::function<Msg()> fn) {
  std::unique_lock lock(state_->mu);
  state_->tasks.push_back(std::move(fn));
  // Compares with the whole queue because a notified thread counts as idle until it wakes: with 1
  // idle thread and 2 queued tasks, 1 >= 2 fails and a new thread starts.
  if (state_->idle >= static_cast<int>(state_->tasks.size())) {
    state_->cv.notify_one();
    return;
  }
  lock.unlock();
  try {
    std::thread(Work, state_).detach();
  } catch (const std::system_error&) {
    // No new thread: a busy one takes the task when it is done.
  }
}

}  // namespace veltra::platform::loop
