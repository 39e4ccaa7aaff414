// Texts the status views and the session panel share: the uptime, the
// transfer rate between two samples and the feature tags; and the host of
// an endpoint, which status and the connect road both show.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "core/text.h"

namespace veltra::cmd {

// "%02d:%02d:%02d" of whole hours (not wrapped at 24), minutes and seconds
// since `start`, cut to whole seconds; a start in the future (the clock
// was set back) reads 00:00:00.
std::string formatUptime(core::SystemTime start, core::SystemTime now);

// Bytes per second from one counter reading to a later one, cut to a whole
// number. 0 when no time has passed, and 0 when the counter went down (the
// interface was recreated by a reconnect and counts from zero again).
int64_t bytesPerSecond(int64_t from, int64_t to, std::chrono::duration<double> elapsed);

// "[name]" in Success when `lit`, in Faint when not.
std::string tagText(std::string_view name, bool lit);

// The four tags of the panel and the live status view: KS, DNS and PAD lit
// by the kill_switch, dns_blocking and traffic_padding settings, PQ always.
std::vector<std::string> hudTags(const config::Config& cfg);

// The host part of "host:port" ("[v6]:port" without brackets); the whole
// text when it has no port.
std::string endpointHost(const std::string& endpoint);

}  // namespace veltra::cmd
