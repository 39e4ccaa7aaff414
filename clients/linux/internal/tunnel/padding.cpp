/*
 * Runs a detached thread that sends random UDP datagrams through the tunnel interface until its
 * stop signal fires. StartPadding fires the previous task's signal, stores a new one and shares it
 * with the new thread; StopPadding fires and forgets it, and neither waits for a thread to end.
 * The loop reaches randomness, sending, waiting and stopping only through hooks, so it can be run
 * without sockets or real time.
 */
#include "tunnel/padding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "core/files.h"
#include "crypto/primitives.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

using namespace std::chrono_literals;

constexpr auto kMinPause = 200ms;
constexpr auto kMaxPause = 8s;

// Guards the current task's stop signal; a running task has one.
std::mutex g_padding_mu;
// Shared with the thread, which keeps the signal alive after StopPadding or a new start drops this
// reference.
std::shared_ptr<paddingStop> g_current;

std::mutex g_pause_mu;
std::optional<std::chrono::milliseconds> g_fixed_pause;

uint32_t cryptoBelow(uint32_t bound) {
  // The system source does not fail on Linux; a failed draw counts as 0.
  return crypto::UniformBelow(bound).value_or(0);
}

// A fixed pause is returned as it is, without a draw and without the clamp.
std::chrono::nanoseconds nextPause(const paddingRandom& rnd) {
  {
    std::lock_guard lock(g_pause_mu);
    if (g_fixed_pause) return *g_fixed_pause;
  }
  return paddingPause(rnd(1'000'000));
}

}  // namespace

std::chrono::nanoseconds paddingPause(uint32_t r) {
  // Inverse of the exponential distribution. The + 1 keeps the logarithm's argument above 0: r = 0
  // gives about 27.6 s, cut to 8 s, and r = 499999 gives about 1.39 s.
  const double ns = -2e9 * std::log((static_cast<double>(r) + 1) / 1'000'001.0);
  const std::chrono::nanoseconds pause(static_cast<int64_t>(ns));
  if (pause < kMinPause) return kMinPause;
  if (pause > kMaxPause) return kMaxPause;
  return pause;
}

// The first draw picks the class, the second the size within it. The largest result, 500 + 900,
// just fills kPaddingBuffer; raising it means raising the buffer too.
size_t paddingSize(const paddingRandom& rnd) {
  if (rnd(10) >= 4) return 500 + rnd(901);
  return 64 + rnd(65);
}

std::string paddingDestination(const paddingRandom& rnd) {
  // Separate statements fix the order of the draws, which function arguments would not.
  const uint32_t a = rnd(256);
  const uint32_t b = rnd(256);
  const uint32_t c = rnd(255) + 1;
  return fmt::format("240.{}.{}.{}", a, b, c);
}

void paddingStop::Fire() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool paddingStop::Fired() {
  std::lock_guard lock(mu_);
  return fired_;
}

bool paddingStop::WaitFor(std::chrono::nanoseconds d) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [this] { return fired_; });
}

void runPaddingTask(const paddingHooks& h) {
  while (true) {
    if (h.wait(nextPause(h.rnd))) return;
    // One moment in five becomes a burst of 2 to 5 datagrams, with gaps of 100 to 300 ms between
    // them and none after the last.
    if (h.rnd(5) != 0) {
      h.send();
      continue;
    }
    const uint32_t packets = h.rnd(4) + 2;
    for (uint32_t i = 0; i < packets; ++i) {
      if (h.stopped()) return;
      h.send();
      // The gap also ends early on a stop; the next check then ends the task.
      if (i + 1 < packets) (void)h.wait(std::chrono::milliseconds(100 + h.rnd(201)));
    }
  }
}

// `buffer` must hold kPaddingBuffer bytes, since the size is drawn here and not passed in.
void sendPaddingPacket(const paddingRandom& rnd, uint8_t* buffer) {
  core::Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPaddingPort);
  if (::inet_pton(AF_INET, paddingDestination(rnd).c_str(), &to.sin_addr) != 1) return;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
  const std::string dev(kInterfaceName);
  // Without the binding the datagram could leave by another interface, so a failure here means
  // nothing is sent.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, dev.c_str(), static_cast<socklen_t>(dev.size())) != 0) {
    return;
  }
  const size_t size = paddingSize(rnd);
  if (!crypto::RandomBytes(std::span<uint8_t>(buffer, size))) return;
  (void)::send(fd.get(), buffer, size, MSG_NOSIGNAL);
}

core::Status StartPadding(const std::string&) {
  auto stop = std::make_shared<paddingStop>();
  {
    std::lock_guard lock(g_padding_mu);
    // Signal and swap happen under one lock, so concurrent starts leave only the last task
    // unstopped. The old thread may still finish a datagram while the new one begins.
    if (g_current) g_current->Fire();
    g_current = stop;
  }
  // `stop` is captured by value because the thread outlives this call; the hooks may capture by
  // reference, as runPaddingTask returns before the buffer goes.
  std::thread([stop] {
    // One buffer for the task's whole life, as large as the largest payload.
    auto buffer = std::make_unique<std::array<uint8_t, kPaddingBuffer>>();
    paddingHooks h;
    h.rnd = cryptoBelow;
    h.send = [&] { sendPaddingPacket(cryptoBelow, buffer->data()); };
    h.wait = [&](std::chrono::nanoseconds d) { return stop->WaitFor(d); };
    h.stopped = [&] { return stop->Fired(); };
    runPaddingTask(h);
  }).detach();
  return {};
}

void StopPadding() {
  std::lock_guard lock(g_padding_mu);
  if (g_current) g_current->Fire();
  g_current.reset();
}

void SetPaddingPauseForTesting(std::optional<std::chrono::milliseconds> pause) {
  // Applies from the next pause drawn; a wait already under way keeps its length.
  std::lock_guard lock(g_pause_mu);
  g_fixed_pause = pause;
}

}  // namespace veltra::tunnel
