/*
 * Runs the latency sweep as a chain of commands and messages. fetchLatency starts round 1, each
 * chunk's command answers with a latencyMsg, and onLatency merges it and counts m.list.pingPending
 * down. At zero it either returns the pause of pingRetry or clears m.list.pinging. That flag stays
 * set through the pauses between rounds, so fetchLatency cannot start a second sweep in the
 * meantime.
 */
#include "ui/tui/servers/latency.h"

#include <string>

#include "ui/tui/state/messages.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

bool probeable(const models::ServerInfo& s) { return s.Online && !s.PublicIP.empty(); }

probe::Target targetOf(const models::ServerInfo& s) { return probe::Target{s.ID, s.PublicIP, s.ProbePort()}; }

}  // namespace

std::vector<probe::Target> onlineTargets(const std::vector<models::ServerInfo>& servers) {
  std::vector<probe::Target> out;
  for (const auto& s : servers) {
    if (probeable(s)) out.push_back(targetOf(s));
  }
  return out;
}

std::vector<probe::Target> unmeasured(const model& m) {
  std::vector<probe::Target> out;
  for (const auto& s : m.list.servers) {
    if (!probeable(s)) continue;
    const auto it = m.list.latency.find(s.ID);
    // A time below 1 counts as missing, the same rule latencyOrder sorts by, so a server stored
    // with 0 is probed again.
    if (it == m.list.latency.end() || it->second < 1) out.push_back(targetOf(s));
  }
  return out;
}

loop::Cmd fetchLatency(model& m) {
  if (m.list.pinging || m.list.servers.empty()) return {};
  const auto targets = onlineTargets(m.list.servers);
  if (targets.empty()) return {};
  m.list.pinging = true;
  return pingRound(m, targets, 1);
}

loop::Cmd pingRound(model& m, const std::vector<probe::Target>& targets, int round) {
  if (targets.empty()) return {};
  std::vector<loop::Cmd> chunks;
  for (size_t i = 0; i < targets.size(); i += kPingChunk) {
    // With 20 targets the chunks start at 0, 8 and 16 and hold 8, 8 and 4; the min keeps the last
    // end inside the vector.
    std::vector<probe::Target> chunk(
        targets.begin() + static_cast<std::ptrdiff_t>(i),
        targets.begin() + static_cast<std::ptrdiff_t>(std::min(i + kPingChunk, targets.size())));
    chunks.push_back(loop::Do("ping:" + std::to_string(round), [chunk = std::move(chunk), round]() -> loop::Msg {
      return latencyMsg{probe::Sweep(chunk), round};
    }));
  }
  m.list.pingPending = static_cast<int>(chunks.size());
  m.list.pinging = true;
  return loop::Batch(std::move(chunks));
}

loop::Cmd pingRetry(std::vector<probe::Target> targets, int round) {
  return loop::Tick("pingRetry:" + std::to_string(round), kPingRetryPause,
                    [targets = std::move(targets), round](auto) -> loop::Msg {
                      return pingRetryMsg{targets, round};
                    });
}

loop::Cmd onLatency(model& m, const latencyMsg& msg) {
  for (const auto& [id, ms] : msg.got) m.list.latency[id] = ms;
  if (m.list.pingPending > 0) --m.list.pingPending;
  if (m.list.pingPending > 0) return {};
  // Worked out from the current list, not from the round's targets, so a server that has gone
  // offline since drops out and a new one joins.
  auto rest = unmeasured(m);
  if (!rest.empty() && msg.round < kPingRounds) return pingRetry(std::move(rest), msg.round + 1);
  m.list.pinging = false;
  return {};
}

}  // namespace veltra::tui
