// Reading the kernel's address notifications, and the watcher's debounce
// and rate limit.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tunnel/pathwatch/pathwatch.h"

namespace veltra::tunnel {

bool ownOrStaleAddrEvent(uint32_t index, const tunnelIndexes& tunnel, const std::function<bool(uint32_t)>& exists) {
  if (index == 0) return true;
  const auto i = static_cast<int64_t>(index);
  if (i == tunnel.live || i == tunnel.current || i == tunnel.previous) return true;
  return !exists(index);
}

bool relevantAddrDatagram(uint32_t sender_port, std::span<const uint8_t> d, const tunnelIndexes& tunnel,
                          const std::function<bool(uint32_t)>& exists) {
  // Another process may write to our port; the address events come from the
  // kernel alone.
  if (sender_port != 0) return false;
  if (d.size() < NLMSG_HDRLEN) return false;

  // Every header must parse before any message counts, as one damaged
  // header makes the rest of the datagram meaningless.
  struct message {
    uint16_t type;
    std::span<const uint8_t> payload;
  };
  std::vector<message> messages;
  while (d.size() >= NLMSG_HDRLEN) {
    nlmsghdr h;
    std::memcpy(&h, d.data(), sizeof h);
    // The length is checked against what is left before it is aligned:
    // NLMSG_ALIGN's mask is 32 bits wide, so a length of 0xFFFFFFFD and
    // above aligns to 0, which would pass the check and never advance.
    const size_t len = h.nlmsg_len;
    if (len < NLMSG_HDRLEN || len > d.size()) return false;
    const size_t aligned = NLMSG_ALIGN(len);
    if (aligned > d.size()) return false;
    messages.push_back({h.nlmsg_type, d.subspan(NLMSG_HDRLEN, len - NLMSG_HDRLEN)});
    d = d.subspan(aligned);
  }

  for (const auto& m : messages) {
    if (m.type != RTM_NEWADDR && m.type != RTM_DELADDR) continue;
    if (m.payload.size() < 8) continue;
    uint32_t index;
    std::memcpy(&index, m.payload.data() + 4, sizeof index);
    if (!ownOrStaleAddrEvent(index, tunnel, exists)) return true;
  }
  return false;
}

void pathChangeRules::Event(const std::string& fingerprint, Clock::time_point now) {
  // The same path as at the last callback: timers already set stay set, so
  // an address that came and went within a burst is still reported.
  if (fingerprint == stored_) return;
  if (last_ && now - *last_ < kMinInterval) {
    if (!rate_) rate_ = *last_ + kMinInterval;
    return;
  }
  debounce_ = now + kDebounce;
}

std::optional<pathChangeRules::Clock::time_point> pathChangeRules::NextDue() const {
  if (debounce_ && rate_) return std::min(*debounce_, *rate_);
  return debounce_ ? debounce_ : rate_;
}

int pathChangeRules::TakeDue(Clock::time_point now, const std::function<std::string()>& fingerprint) {
  int n = 0;
  if (debounce_ && *debounce_ <= now) {
    debounce_.reset();
    ++n;
  }
  if (rate_ && *rate_ <= now) {
    rate_.reset();
    ++n;
  }
  if (n > 0) {
    last_ = now;
    stored_ = fingerprint();
  }
  return n;
}

}  // namespace veltra::tunnel
