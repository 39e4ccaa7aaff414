#include "api/conn_pool.h"

#include <algorithm>

namespace veltra::api {

ConnectionPool::~ConnectionPool() {
  reaper_.request_stop();
  if (reaper_.joinable()) reaper_.join();
}

size_t ConnectionPool::Idle() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

std::unique_ptr<TlsStream> ConnectionPool::Take() {
  for (;;) {
    std::unique_ptr<TlsStream> conn;
    {
      std::lock_guard lock(mu_);
      if (idle_.empty()) return nullptr;
      conn = std::move(idle_.back().conn);
      idle_.pop_back();
    }
    if (conn->StillOpen()) return conn;
    // Closed outside the lock, as it goes out of scope.
  }
}

void ConnectionPool::Give(std::unique_ptr<TlsStream> conn) {
  std::unique_lock lock(mu_);
  if (idle_.size() >= kMaxIdleHandles) {
    lock.unlock();
    return;  // conn closes as it goes
  }
  idle_.push_back({std::move(conn), Clock::now()});
  if (!reaper_.joinable()) reaper_ = std::jthread([this](std::stop_token st) { Reap(st); });
  cv_.notify_all();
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
    cv_.wait_until(lock, st, oldest + kIdleTimeout, [] { return false; });
    const auto now = Clock::now();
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
