/*
 * Times TCP connects to servers and collects the results by target ID. The retrying sweep cuts its
 * pending targets into batches and hands each to the plain sweep, which runs the measure function
 * on a thread per target; a measurement makes its attempts one after the other. The logic sits in
 * functions that take their effects as arguments, and the public entry points only pass in the
 * real ones.
 */
#include "probe/probe.h"

#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "probe/dial.h"

namespace veltra::probe {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::chrono::nanoseconds> connectOnce(const std::string& address) {
  const auto start = Clock::now();
  if (!dialTCP(address, kAttemptTimeout)) return std::nullopt;
  return Clock::now() - start;
}

}  // namespace

std::string dialAddress(const Target& t) {
  const std::string port = std::to_string(t.Port);
  if (t.Host.find(':') != std::string::npos) return "[" + t.Host + "]:" + port;
  return t.Host + ":" + port;
}

Latency measureWith(const Target& t, const AttemptFn& attempt) {
  // Port 0 and ports no TCP connect can use are refused without dialling.
  if (t.Host.empty() || t.Port <= 0 || t.Port > 65535) return {};
  const std::string address = dialAddress(t);
  Latency best;
  for (int i = 0; i < kAttempts; ++i) {
    auto elapsed = attempt(address);
    if (!elapsed) continue;
    // Truncated to whole milliseconds, never below 1: a sub-millisecond
    // answer is still an answer.
    int64_t ms = std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count(), 1);
    // Ok is tested first because best starts with Millis 0, which no measurement of at least 1
    // could beat.
    if (!best.Ok || ms < best.Millis) best = {ms, true};
  }
  return best;
}

Latency Measure(const Target& t) { return measureWith(t, connectOnce); }

Results sweepWith(std::span<const Target> targets, const MeasureFn& measure) {
  Results results;
  std::mutex mu;
  std::counting_semaphore<kParallel> slots(kParallel);
  std::vector<std::thread> tasks;
  tasks.reserve(targets.size());
  for (const Target& target : targets) {
    // Taken before the thread starts, so the loop itself waits while kParallel measurements are
    // running.
    slots.acquire();
    // The target is copied, but the map, mutex and semaphore are locals held by reference, so
    // every thread must be joined before this returns.
    auto task = [&, t = target] {
      Latency l = measure(t);
      if (l.Ok) {
        std::lock_guard lock(mu);
        results[t.ID] = l.Millis;
      }
      slots.release();
    };
    try {
      tasks.emplace_back(task);
    } catch (const std::system_error&) {
      // The slot acquired above is still held here; the task releases it as a thread would.
      task();  // no thread to be had: measure this one here instead
    }
  }
  for (auto& t : tasks) t.join();
  return results;
}

Results Sweep(std::span<const Target> targets) { return sweepWith(targets, Measure); }

Results sweepRetryWith(std::span<const Target> targets, const BatchFn& on_batch, const MeasureFn& measure,
                       std::chrono::milliseconds pause) {
  Results overall;
  std::vector<Target> pending(targets.begin(), targets.end());
  for (int round = 0; round < kRounds && !pending.empty(); ++round) {
    if (round > 0) std::this_thread::sleep_for(pause);
    std::vector<Target> next;
    // 20 pending targets give spans at 0, 8 and 16 with 8, 8 and 4 entries. They point into
    // pending, so failures gather in next until the loop ends.
    for (size_t at = 0; at < pending.size(); at += kParallel) {
      const auto batch = std::span<const Target>(pending).subspan(at, std::min(kParallel, pending.size() - at));
      Results got = sweepWith(batch, measure);
      for (const Target& t : batch) {
        if (auto it = got.find(t.ID); it != got.end()) {
          overall[t.ID] = it->second;
        } else {
          next.push_back(t);
        }
      }
      if (!got.empty() && on_batch) on_batch(std::move(got));
    }
    pending = std::move(next);
  }
  return overall;
}

Results SweepRetry(std::span<const Target> targets, const BatchFn& on_batch) {
  return sweepRetryWith(targets, on_batch, Measure, kRoundPause);
}

}  // namespace veltra::probe
