// The effects wing's state as the model holds it: one sample of the tunnel
// interface, as the link messages carry it too (the sampler that reads it
// is effects/link.h), and the privileged action in progress.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

namespace veltra::tui {

inline constexpr std::string_view kTunnelInterface = "veltravpn0";

// One sample of the interface.
struct linkState {
  bool Up = false;   // exists and its up flag is set
  std::string Addr;  // the first IPv4 address, dotted; empty when none
  int64_t Rx = 0;    // byte counters; 0 when unreadable
  int64_t Tx = 0;
  int64_t RxRate = 0;  // bytes per second against the previous sample
  int64_t TxRate = 0;
  // When the sample was read. Rates are taken between read times, not
  // arrival times: two samples that queue up behind a busy loop arrive
  // together, and dividing by the gap between their arrivals would give an
  // absurd rate.
  core::SystemTime At{};

  bool operator==(const linkState&) const = default;
};

// The privileged action in progress (effects/busy.h, effects/privileged.h).
struct busyState {
  std::string label;   // empty when idle
  std::string action;  // "connect" or "disconnect"
  core::SystemTime start{};
  int64_t id = 0;           // 0 exactly when no action is tracked
  int64_t seq = 0;          // the last id handed out
  bool slow = false;        // the slow-action notice was shown
  int64_t cancelledID = 0;  // the connect a cancel replaced, until its child is known to have ended
  int cancelRounds = 0;     // disconnects the running cancel has started again
};

}  // namespace veltra::tui
