/*
 * Turns clock readings, byte counters, settings and endpoint strings into short display values.
 * The functions keep no state, so a caller that wants a rate has to hold the earlier sample
 * itself.
 */
#include "veltra-vpn/status/texts.h"

#include <fmt/format.h>

#include "ui/color.h"

namespace veltra::cmd {

std::string formatUptime(core::SystemTime start, core::SystemTime now) {
  // 93784 s gives 26:03:04: 26 whole hours, 1563 minutes % 60 = 3, and 4 seconds left.
  const auto secs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
  return fmt::format("{:02}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60);
}

int64_t bytesPerSecond(int64_t from, int64_t to, std::chrono::duration<double> elapsed) {
  if (elapsed.count() <= 0 || to <= from) return 0;
  return static_cast<int64_t>(static_cast<double>(to - from) / elapsed.count());
}

std::string tagText(std::string_view name, bool lit) {
  return ui::Colored(lit ? ui::Success : ui::Faint, fmt::format("[{}]", name));
}

std::vector<std::string> hudTags(const config::Config& cfg) {
  return {tagText("KS", cfg.KillSwitch), tagText("DNS", cfg.DNSBlocking), tagText("PAD", cfg.Padding),
          tagText("PQ", true)};
}

std::string endpointHost(const std::string& endpoint) {
  // The last colon splits off the port: "[::1]:443" leaves "[::1]", then "::1". A bare "::1"
  // leaves ":", so the whole text is returned.
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return endpoint;
  std::string host = endpoint.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  // Several colons without brackets: an IPv6 address with no port.
  if (host.find(':') != std::string::npos) return endpoint;
  return host;
}

}  // namespace veltra::cmd
