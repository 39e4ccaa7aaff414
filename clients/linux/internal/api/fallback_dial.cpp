#include "api/fallback_dial.h"

#include "api/dialer.h"
#include "api/errors.h"

namespace veltra::api {
namespace {

// The host of "host:port" or "[host]:port"; false when malformed.
bool SplitHost(const std::string& hp, std::string& host) {
  if (hp.starts_with('[')) {
    const size_t close = hp.find(']');
    if (close == std::string::npos || close + 1 >= hp.size() || hp[close + 1] != ':') return false;
    host = hp.substr(1, close - 1);
    return true;
  }
  const size_t colon = hp.rfind(':');
  if (colon == std::string::npos || hp.find(':') != colon) return false;
  host = hp.substr(0, colon);
  return !host.empty();
}

}  // namespace

core::Result<core::Fd> DialControlPlane(const Origin& origin, const Fallback& fallback, const RequestWait& wait) {
  auto fd = Dial(origin.host, origin.port, wait);
  if (fd || !fd.error().Is(kErrNameResolution) || !fallback) return fd;
  const core::Error resolution = std::move(fd).error();
  for (const std::string& candidate : fallback(origin.host)) {
    std::string ip;
    if (!SplitHost(candidate, ip) || !IsIPLiteral(ip)) continue;
    auto c = Dial(ip, origin.port, wait);
    if (c) return c;
    // Once the request's deadline or stop has come, no later candidate can
    // connect either: every one has failed.
    if (wait.Stopped() || wait.Expired()) break;
  }
  return core::Fail(resolution);
}

}  // namespace veltra::api
