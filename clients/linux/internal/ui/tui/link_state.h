// One sample of the tunnel interface, as the model and the link messages
// hold it; the sampler that reads it is effects/link.h.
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

}  // namespace veltra::tui
