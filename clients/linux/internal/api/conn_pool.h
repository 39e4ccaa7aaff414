// Idle connections kept for reuse: at most kMaxIdleHandles, each closed
// after kIdleTimeout without use (by a reaper thread that starts with the
// first idle connection). A connection taken from the pool is checked
// first: one the server has closed or sent anything on, or one idle for
// the time-out by the boot clock, or longer than the taker allows, is
// dropped.
//
// The path to the server can change under a kept connection without a word
// from either end (a tunnel comes up, a firewall arms, the network
// changes): Clear closes every idle connection then, and a connection in use
// at that moment is not kept after its request.
//
//   const uint64_t epoch = pool.Epoch();   // before Take, or before dialling
//   auto conn = pool.Take();               // or a new one
//   ... one exchange ...
//   pool.Give(std::move(conn), epoch);     // closed instead when a Clear came between
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

// The time since boot (CLOCK_BOOTTIME). Unlike the steady clock it runs on
// while the machine sleeps, so a connection left idle across a suspend has
// been idle all that time: its server, and any NAT on the way, has long
// forgotten it.
std::chrono::nanoseconds SinceBoot();
using IdleClock = std::function<std::chrono::nanoseconds()>;

class ConnectionPool {
 public:
  // `now` counts the idle time (tests pass a clock of their own).
  explicit ConnectionPool(IdleClock now = SinceBoot);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently used idle connection that is still open and has been
  // idle for no longer than `max_idle`, or null. `at_arrival`: the idle
  // time counted is the one the server will have seen when a request gets
  // there, the connection's round trip (TlsStream::RoundTrip) on top of
  // the pool's. Those passed over are closed: the ones older than
  // `max_idle` are older than the connection the taker dials in their place
  // and keeps after its request.
  std::unique_ptr<TlsStream> Take(std::chrono::nanoseconds max_idle = kIdleTimeout, bool at_arrival = false);
  // Keeps `conn` idle, or closes it when the pool is full or a Clear came
  // after `epoch` was read.
  void Give(std::unique_ptr<TlsStream> conn, uint64_t epoch);
  // Closes every idle connection and retires the ones in use.
  void Clear();
  uint64_t Epoch() const;
  size_t Idle() const;

 private:
  struct Parked {
    std::unique_ptr<TlsStream> conn;
    std::chrono::nanoseconds since{};  // on now_
  };
  void Reap(std::stop_token st);

  IdleClock now_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<Parked> idle_;
  uint64_t epoch_ = 0;  // Clears so far
  // Last member: stopped and joined before the idle connections go.
  std::jthread reaper_;
};

}  // namespace veltra::api
