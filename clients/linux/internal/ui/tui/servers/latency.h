// Timing the servers: a sweep of up to three rounds. A round cuts its
// targets into chunks of 8, measured at the same time (one command each,
// all in one batch); when the last chunk has answered, the servers still
// without a time are tried again after 300 ms, up to round 3.
//
//   loop::Cmd c = fetchLatency(m);   // none while a sweep runs or nothing is online
#pragma once

#include <chrono>
#include <vector>

#include "models/server.h"
#include "platform/loop/cmd.h"
#include "probe/probe.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct latencyMsg;

inline constexpr size_t kPingChunk = 8;
inline constexpr int kPingRounds = 3;
inline constexpr std::chrono::milliseconds kPingRetryPause{300};

// One target per online server with a public address, in list order; the
// port is the obfuscation port, else 443.
std::vector<probe::Target> onlineTargets(const std::vector<models::ServerInfo>& servers);
// The online servers with a public address that have no time yet.
std::vector<probe::Target> unmeasured(const model& m);

// Round 1 over onlineTargets of the list; none while a sweep runs, for an
// empty list or when nothing is online.
loop::Cmd fetchLatency(model& m);
// One command per chunk of 8, in one batch; none for no targets.
loop::Cmd pingRound(model& m, const std::vector<probe::Target>& targets, int round);
// Waits 300 ms, then answers a pingRetryMsg.
loop::Cmd pingRetry(std::vector<probe::Target> targets, int round);

// One chunk's answer: merge, and once the round is complete retry the
// unmeasured servers or end the sweep.
loop::Cmd onLatency(model& m, const latencyMsg& msg);

}  // namespace veltra::tui
