// Idle connections kept for reuse: at most kMaxIdleHandles, each closed
// after kIdleTimeout without use (by a reaper thread that starts with the
// first idle connection). A connection taken from the pool is checked
// first: one the server has closed or sent anything on is dropped.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "api/context.h"
#include "api/tls_stream.h"

namespace veltra::api {

// Idle connections kept: the client talks to one host, so the per-host limit
// of 2 is the one that binds (the overall limit is 5).
inline constexpr size_t kMaxIdleHandles = 2;
inline constexpr std::chrono::seconds kIdleTimeout{90};

class ConnectionPool {
 public:
  ConnectionPool() = default;
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently used idle connection that is still open, or null.
  std::unique_ptr<TlsStream> Take();
  // Keeps `conn` idle, or closes it when the pool is full.
  void Give(std::unique_ptr<TlsStream> conn);
  size_t Idle() const;

 private:
  struct Parked {
    std::unique_ptr<TlsStream> conn;
    Clock::time_point since;
  };
  void Reap(std::stop_token st);

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<Parked> idle_;
  // Last member: stopped and joined before the idle connections go.
  std::jthread reaper_;
};

}  // namespace veltra::api
