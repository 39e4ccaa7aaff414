// Watching the tunnel: four times a second the interface "veltravpn0" (up
// flag, first IPv4 address, byte counters) and the public status file are
// read off the loop, and the loop derives rates and the up and down
// transitions from the samples.
//
//   loop::Cmd c = pollLink();           // answers a linkMsg
//   loop::Cmd r = applyLink(m, sample); // on the loop: rates, transitions
//
// The reads never fail: what cannot be read is zero or absent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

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

// One sample, rates 0, read now.
linkState readLink();
// The counter file `name` of the interface's statistics, 0 on any failure.
int64_t counter(std::string_view name);
// The statistics directory; tests point it elsewhere (empty restores it).
void setStatisticsDirForTesting(std::string dir);

// Fills the rates of `cur` from `prev`: only when both are up and time
// went forward; a counter that did not grow gives 0.
void rateFrom(linkState& cur, const linkState& prev);

loop::Cmd pollLink();
loop::Cmd pollStatus();

// Stores the sample and reacts to the interface coming up or going down:
// the busy action ends with a notice, the public address is fetched again
// at once and after 4 s and 12 s, and a pending quit completes.
loop::Cmd applyLink(model& m, linkState sample);

// Two timers, 4 s and 12 s, each answering a recheckWhoMsg.
loop::Cmd recheckWho();

}  // namespace veltra::tui
