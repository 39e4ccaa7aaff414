// The one-shot status report, one text per source: the tunnel as root sees
// it (runtime state, wg and the account API), the public status file that
// every user can read, and the disconnected view. Pure: cmdStatus gathers
// what they show.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "config/config.h"
#include "core/error.h"
#include "core/text.h"
#include "tunnel/manager/manager.h"
#include "tunnel/public_status.h"

namespace veltra::cmd {

// The title and rule every source starts with.
std::string reportHeader();

// The received and sent texts of the Traffic row: totals with the rates
// between the two readings, or the first totals alone when the second
// read failed.
struct TrafficTexts {
  std::string rx, tx;
};
TrafficTexts trafficTexts(const tunnel::StatusInfo& first, const core::Result<tunnel::StatusInfo>& second,
                          std::chrono::duration<double> elapsed);

// The API RTT text: the whole milliseconds of a version request, or n/a
// when it failed.
std::string latencyText(bool answered, std::chrono::nanoseconds took);

// Source 1, the tunnel manager reports the tunnel running. `traffic` is
// used when the first read shows traffic.
std::string runningReport(const core::Result<tunnel::StatusInfo>& info, const std::string& latency,
                          const TrafficTexts& traffic, const std::optional<config::Config>& cfg, core::SystemTime now);

// What the root report reads, passed in so that its sampling can be
// tested with any clock: the tunnel's state, the API latency text, a pause
// and the steady clock.
struct TunnelReadings {
  std::function<core::Result<tunnel::StatusInfo>()> status;
  std::function<std::string()> latency;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Source 1 as read: the first state, the latency, and when the tunnel has
// carried traffic a second state 700 ms later for the rates. The rates run
// from the first reading, growth and time alike, so a slow API answer in
// between cannot inflate them.
std::string tunnelReport(const TunnelReadings& read, const std::optional<config::Config>& cfg, core::SystemTime wall);

// Source 2, only the interface is seen: the public status file.
std::string publicFileReport(const core::Result<tunnel::PublicStatus>& file, const std::optional<config::Config>& cfg,
                             const std::string& helper_prefix, core::SystemTime now);

// Source 3.
std::string disconnectedReport(const std::optional<config::Config>& cfg);

}  // namespace veltra::cmd
