// The network path-change watcher: calls back when the machine's addresses
// or default routes outside the tunnel really changed, after a short
// debounce and no more often than every 10 s.
//
//   std::stop_source stop;
//   if (auto st = tunnel::WatchPathChanges(stop.get_token(), onPathChange); !st) ...  // socket or bind failed
//   stop.request_stop();  // the reader wakes and ends
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"

namespace veltra::tunnel {

// Starts the watcher on the kernel's IPv4 and IPv6 address notifications and
// returns at once. `on_change` runs on a thread of its own, possibly on two
// at once; a failure it throws is caught and logged. The watcher ends when
// `stop` is requested or the socket fails; a rate-limited callback already
// scheduled still runs. The error is the system's, of the socket or bind.
core::Status WatchPathChanges(std::stop_token stop, std::function<void()> on_change);

// The path fingerprint: one line per address of the up, non-loopback
// interfaces but the tunnel ("wlan0 192.168.1.20/24") and one per default
// route ("default wlan0 0101A8C0"), sorted and joined by line feeds.
std::string pathFingerprint();
// The default-route lines of /proc/net/route (none when it is unreadable).
std::vector<std::string> defaultRoutes();
// The same from the text of that file.
std::vector<std::string> parseDefaultRoutes(std::string_view route_table);

// The tunnel's interface indexes whose address events are the tunnel's own:
// the live one (-1 when the interface does not exist) and the two remembered.
struct tunnelIndexes {
  int live = -1;
  int current = 0;
  int previous = 0;
};

// True for an address event to ignore: index 0, one of the tunnel's, or an
// interface that no longer exists.
bool ownOrStaleAddrEvent(uint32_t index, const tunnelIndexes& tunnel, const std::function<bool(uint32_t)>& exists);

// True when a datagram received from `sender_port` holds a relevant address
// event (a new or deleted address that ownOrStaleAddrEvent keeps). Only the
// kernel (port 0) is listened to; a short datagram or one whose messages do
// not parse holds none.
bool relevantAddrDatagram(uint32_t sender_port, std::span<const uint8_t> datagram, const tunnelIndexes& tunnel,
                          const std::function<bool(uint32_t)>& exists);

// The watcher's debounce and rate limit over its stored fingerprint, apart
// from the socket and the clock. A change that differs from the stored
// fingerprint is called back 1.5 s after the last change of a burst; within
// 10 s of the previous callback, one callback is scheduled for the moment
// 10 s after it and further changes add nothing.
class pathChangeRules {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDebounce{1500};
  static constexpr std::chrono::seconds kMinInterval{10};

  explicit pathChangeRules(std::string fingerprint) : stored_(std::move(fingerprint)) {}
  // A relevant event at `now` whose fingerprint is `fingerprint`.
  void Event(const std::string& fingerprint, Clock::time_point now);
  // When the next callback is due, if one is scheduled.
  std::optional<Clock::time_point> NextDue() const;
  // The callbacks due at `now` (0, 1 or 2). When any is, `now` becomes the
  // last callback's time and `fingerprint()` the stored fingerprint.
  int TakeDue(Clock::time_point now, const std::function<std::string()>& fingerprint);
  void StopDebounce() { debounce_.reset(); }
  bool RateLimitPending() const { return rate_.has_value(); }

 private:
  std::string stored_;
  std::optional<Clock::time_point> last_;
  std::optional<Clock::time_point> debounce_;
  std::optional<Clock::time_point> rate_;
};

}  // namespace veltra::tunnel
