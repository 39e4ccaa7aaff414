// The effects wing's state as the model holds it: the tunnel as sampled
// every tick (the sampler is effects/link.h, the status file's reader
// effects/commands.h), the public address the service sees, and the
// privileged action in progress with a quit that waits for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/text.h"
#include "models/version.h"
#include "tunnel/public_status.h"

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

// The tunnel as sampled every tick.
struct tunnelState {
  linkState link;                              // the last interface sample
  core::SystemTime upSince{};                  // when the interface was seen coming up; zero while down
  std::optional<tunnel::PublicStatus> status;  // the status file, absent when unreadable
};

// The public address as the service sees it.
struct whoState {
  std::optional<models::WhoAmI> answer;  // the last answer, kept across failed fetches
  std::optional<core::Error> err;        // the last fetch's error
  bool loading = false;
  bool onRecord = false;  // the tunnel came up: its checks wait for the status file to record it
};

// The privileged action in progress (effects/busy.h, effects/privileged.h)
// and a quit that waits for it to end.
struct busyState {
  std::string label;   // empty when idle
  std::string action;  // "connect" or "disconnect"
  core::SystemTime start{};
  int64_t id = 0;           // 0 exactly when no action is tracked
  int64_t seq = 0;          // the last id handed out
  bool slow = false;        // the slow-action notice was shown
  int64_t cancelledID = 0;  // the connect a cancel replaced, until its child is known to have ended
  int cancelRounds = 0;     // disconnects the running cancel has started again
  bool quitting = false;    // quit once the privileged tear-down ends
};

}  // namespace veltra::tui
