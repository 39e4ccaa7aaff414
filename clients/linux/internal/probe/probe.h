// Server latency: the time a plain TCP connect to a server takes. Nothing is
// sent; each connection is closed as soon as it is open. The package keeps
// no state between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace veltra::probe {

// One server to time. IDs within one call are expected to be distinct; the
// result of a repeated ID overwrites the other.
struct Target {
  std::string ID;
  std::string Host;  // IPv4 or IPv6 literal, or a host name
  int64_t Port = 0;
};

// A measurement: whole milliseconds, at least 1 when Ok, 0 otherwise.
struct Latency {
  int64_t Millis = 0;
  bool Ok = false;

  bool operator==(const Latency&) const = default;
};

// ID to milliseconds; a target that did not answer has no entry.
using Results = std::map<std::string, int64_t>;
using BatchFn = std::function<void(Results)>;

inline constexpr std::chrono::milliseconds kAttemptTimeout{1500};  // includes the name lookup
inline constexpr int kAttempts = 2;
inline constexpr size_t kParallel = 8;  // connects in flight in one sweep, and the batch size
inline constexpr int kRounds = 3;
inline constexpr std::chrono::milliseconds kRoundPause{300};

// The better of two connects, one after the other (the second runs even
// when the first succeeded). A target with an empty host or a port outside
// 1..65535 is never dialled and gives {0, false}. At most about 3 s.
Latency Measure(const Target& t);

// Every target measured once, at most 8 at a time; returns when all are done.
Results Sweep(std::span<const Target> targets);

// Up to three rounds over the targets still without a result, 300 ms apart,
// each round in batches of 8 swept one after another. After each batch that
// produced at least one result, `on_batch` (when set) gets that batch's own
// results, on the caller's thread.
Results SweepRetry(std::span<const Target> targets, const BatchFn& on_batch = {});

// The dial address: "[host]:port" when the host holds a ':', else
// "host:port".
std::string dialAddress(const Target& t);

// The pieces above with their effects passed in, so that tests can drive
// them without a network.
//
// One connect attempt to an address: the time it took, or nothing on failure.
using AttemptFn = std::function<std::optional<std::chrono::nanoseconds>(const std::string& address)>;
using MeasureFn = std::function<Latency(const Target&)>;
Latency measureWith(const Target& t, const AttemptFn& attempt);
Results sweepWith(std::span<const Target> targets, const MeasureFn& measure);
Results sweepRetryWith(std::span<const Target> targets, const BatchFn& on_batch, const MeasureFn& measure,
                       std::chrono::milliseconds pause);

}  // namespace veltra::probe
