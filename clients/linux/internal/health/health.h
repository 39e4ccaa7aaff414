// Handshake health: the newest WireGuard handshake in wg's output, and the
// watchdog's escalation rule from handshake age to action.
//
//   auto [action, next] = health::Decide(state, age, now, 180s, 30s);
//   state = next;   // the caller keeps the state; Decide keeps nothing
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veltra::health {

using Clock = std::chrono::steady_clock;

// What the watchdog does about a tunnel.
enum Action : int {
  kNone = 0,
  kRehandshake = 1,  // the interface down and up, same connection
  kReconnect = 2,    // a new connection from the API
};

// The watchdog's escalation: the last action taken and when. The zero value
// is the start of a session.
struct WatchdogState {
  int Level = kNone;
  Clock::time_point Since{};  // the zero time point while Level is 0

  bool operator==(const WatchdogState&) const = default;
};

struct Decision {
  Action action = kNone;
  WatchdogState next;
};

// A tunnel whose newest handshake is at most `stale` old is fresh and resets
// the escalation. A stale one is re-handshaken first, then reconnected on
// every later call while it stays stale; no action follows the previous one
// sooner than `grace`.
Decision Decide(WatchdogState state, Clock::duration age, Clock::time_point now, Clock::duration stale,
                Clock::duration grace);

// The newest handshake time (Unix seconds) in the text of
// "wg show <if> latest-handshakes": the largest last field of a line of at
// least two fields that parses as a decimal and is at least 1. Absent when
// there is none (a peer that never shook hands prints 0).
std::optional<int64_t> NewestHandshakeUnix(std::string_view wg_output);

}  // namespace veltra::health
