// Traffic padding: while a session runs, cover datagrams of random bytes go
// to random addresses of the reserved block 240.0.0.0/4 (port 9) at random
// moments, in random sizes and now and then in short bursts. Every socket is
// bound to the tunnel interface, so the datagrams leave the machine only
// inside the encrypted WireGuard flow. One padding task per process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"

namespace veltra::tunnel {

inline constexpr int kPaddingPort = 9;
inline constexpr size_t kPaddingBuffer = 1400;

// Starts a new padding task, stopping the running one first. The endpoint
// does not influence the padding. Never fails.
core::Status StartPadding(const std::string& server_endpoint);
// Tells the task to stop and returns at once: a datagram being sent
// completes, none follows. A no-op when none runs.
void StopPadding();

// A uniform draw below the bound.
using paddingRandom = std::function<uint32_t(uint32_t bound)>;

// The pause before a sending moment for a draw r in [0, 999999]: an
// exponential distribution with a mean of 2 s, clamped to [200 ms, 8 s].
std::chrono::nanoseconds paddingPause(uint32_t r);
// The payload size: 6 in 10 from 500 to 1400 bytes, else 64 to 128.
size_t paddingSize(const paddingRandom& rnd);
// "240.a.b.c", c never 0.
std::string paddingDestination(const paddingRandom& rnd);

// The one-shot stop signal of a task.
class paddingStop {
 public:
  void Fire();
  bool Fired();
  // Waits up to `d`; true when the signal fired (before or meanwhile).
  bool WaitFor(std::chrono::nanoseconds d);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

// What the task does to the world.
struct paddingHooks {
  paddingRandom rnd;
  // Sends one datagram.
  std::function<void()> send;
  // Waits `d` or until stopped; true when stopped.
  std::function<bool(std::chrono::nanoseconds d)> wait;
  // Polls the stop signal.
  std::function<bool()> stopped;
};
// The task's loop; returns once stopped.
void runPaddingTask(const paddingHooks& hooks);

// Sends one padding datagram from a socket bound to the tunnel interface;
// any failure only skips it.
void sendPaddingPacket(const paddingRandom& rnd, uint8_t* buffer);

// Test seam: a fixed pause in place of the drawn one (absent: drawn).
void SetPaddingPauseForTesting(std::optional<std::chrono::milliseconds> pause);

}  // namespace veltra::tunnel
