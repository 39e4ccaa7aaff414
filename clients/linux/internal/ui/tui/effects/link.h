// Watching the tunnel: four times a second the interface "veltravpn0" (up
// flag, first IPv4 address, byte counters) and the public status file are
// read off the loop, and the loop derives rates and the up and down
// transitions from the samples.
//
//   loop::Cmd c = pollLink();              // answers a linkMsg
//   loop::Cmd r = applyLink(m, sample);    // on the loop: rates, transitions
//   loop::Cmd s = applyStatus(m, record);  // on the loop: the path it tells
//
// The reads never fail: what cannot be read is zero or absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loop/cmd.h"
#include "tunnel/public_status.h"
#include "ui/tui/state/effects.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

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
// the kept connections are closed, the busy action ends with a notice, the
// public address is fetched again at once and after 4 s and 12 s, and a
// pending quit completes. The interface is up before wg-quick has put in
// the routes that take traffic into it, and a check in between would leave
// by the uplink on a connection that then leads nowhere: a tunnel that came
// up is checked at once only when the status file records it (its owner
// writes it once wg-quick is done), else when the file does; the re-checks
// after 4 s and 12 s count from that check.
loop::Cmd applyLink(model& m, linkState sample);

// Stores the status file's record (absent: unreadable). A change of the
// kill switch, or of the tunnel it records (recorded or gone, or started
// anew), changes the path to the service: the kept connections are closed.
// The checks of a tunnel that came up before its record start here.
loop::Cmd applyStatus(model& m, std::optional<tunnel::PublicStatus> record);

// A recheckWhoMsg: the public address asked again, unless a tunnel that
// came up still waits for its record.
loop::Cmd onRecheck(model& m);

// The path to the service changed under the client (the tunnel came up or
// went, the kill switch was armed or removed): a connection it kept from
// before now sends into the tunnel with the uplink's address, or out by
// the uplink with the tunnel's, and nothing answers it. Closed before the
// next request, which would otherwise wait out its whole deadline on one.
void closeKeptConnections(model& m);

// Two timers, 4 s and 12 s, each answering a recheckWhoMsg.
loop::Cmd recheckWho();

}  // namespace veltra::tui
