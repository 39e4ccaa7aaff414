#include "api/conn_pool.h"

#include <time.h>

#include <algorithm>

namespace veltra::api {

std::chrono::nanoseconds SinceBoot() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

ConnectionPool::ConnectionPool(IdleClock now) : now_(now ? std::move(now) : SinceBoot) {}

ConnectionPool::~ConnectionPool() {
  reaper_.request_stop();
  if (reaper_.joinable()) reaper_.join();
}

size_t ConnectionPool::Idle() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

uint64_t ConnectionPool::Epoch() const {
  std::lock_guard lock(mu_);
  return epoch_;
}

std::unique_ptr<TlsStream> ConnectionPool::Take(std::chrono::nanoseconds max_idle, bool at_arrival) {
  for (;;) {
    Parked p;
    {
      std::lock_guard lock(mu_);
      if (idle_.empty()) return nullptr;
      p = std::move(idle_.back());
      idle_.pop_back();
    }
    // The age is looked at here too: after a resume the reaper's timer, on
    // the steady clock, has not fired yet.
    const auto idle = now_() - p.since;
    const auto seen = at_arrival ? idle + p.conn->RoundTrip() : idle;
    if (idle < kIdleTimeout && seen <= max_idle && p.conn->StillOpen()) return std::move(p.conn);
    // Closed outside the lock, as it goes out of scope.
  }
}

void ConnectionPool::Give(std::unique_ptr<TlsStream> conn, uint64_t epoch) {
  std::unique_lock lock(mu_);
  if (epoch != epoch_ || idle_.size() >= kMaxIdleHandles) {
    lock.unlock();
    return;  // conn closes as it goes
  }
  idle_.push_back({std::move(conn), now_()});
  if (!reaper_.joinable()) reaper_ = std::jthread([this](std::stop_token st) { Reap(st); });
  cv_.notify_all();
}

void ConnectionPool::Clear() {
  std::vector<Parked> closing;
  {
    std::lock_guard lock(mu_);
    ++epoch_;
    closing.swap(idle_);
  }
  // Closed outside the lock, as they go out of scope.
}

// Closes connections that sat idle for the idle time-out.
void ConnectionPool::Reap(std::stop_token st) {
  std::unique_lock lock(mu_);
  while (!st.stop_requested()) {
    if (idle_.empty()) {
      cv_.wait(lock, st, [&] { return !idle_.empty(); });
      continue;
    }
    auto oldest = idle_.front().since;
    for (const auto& i : idle_) oldest = std::min(oldest, i.since);
    cv_.wait_for(lock, st, oldest + kIdleTimeout - now_(), [] { return false; });
    const auto now = now_();
    std::vector<Parked> expired;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - it->since >= kIdleTimeout) {
        expired.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    expired.clear();
    lock.lock();
  }
}

}  // namespace veltra::api
