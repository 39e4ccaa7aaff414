#include "tunnel/pathwatch/pathwatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include <gtest/gtest.h>

namespace veltra::tunnel {
namespace {

using namespace std::chrono_literals;
using Clock = pathChangeRules::Clock;

// One netlink message: header, then `payload`, padded to four bytes.
std::vector<uint8_t> message(uint16_t type, std::vector<uint8_t> payload, int32_t len_delta = 0) {
  nlmsghdr h{};
  h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + payload.size() + len_delta);
  h.nlmsg_type = type;
  std::vector<uint8_t> out(NLMSG_ALIGN(NLMSG_HDRLEN + payload.size()), 0);
  std::memcpy(out.data(), &h, sizeof h);
  std::copy(payload.begin(), payload.end(), out.begin() + NLMSG_HDRLEN);
  return out;
}

// An ifaddrmsg for interface `index` (family, prefix, flags, scope, index).
std::vector<uint8_t> addrPayload(uint32_t index) {
  std::vector<uint8_t> p(8);
  p[0] = 2;
  p[1] = 24;
  std::memcpy(p.data() + 4, &index, sizeof index);
  return p;
}

// A bare header that claims `len` bytes.
std::vector<uint8_t> header(uint32_t len) {
  nlmsghdr h{};
  h.nlmsg_len = len;
  h.nlmsg_type = RTM_NEWADDR;
  std::vector<uint8_t> out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PathWatchDatagram, KeepsOnlyKernelEventsOfOtherLiveInterfaces) {
  // The tunnel is index 7 now; it was 5 and, before that, 3. Index 9 is gone.
  const tunnelIndexes tun{7, 5, 3};
  const auto exists = [](uint32_t i) { return i != 9; };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t sender = 0;
    bool relevant;
  };
  const Case cases[] = {
      {"new address on eth", message(RTM_NEWADDR, addrPayload(2)), 0, true},
      {"deleted address on eth", message(RTM_DELADDR, addrPayload(2)), 0, true},
      {"the live tunnel", message(RTM_NEWADDR, addrPayload(7)), 0, false},
      {"the remembered current index", message(RTM_NEWADDR, addrPayload(5)), 0, false},
      {"the remembered previous index", message(RTM_DELADDR, addrPayload(3)), 0, false},
      {"an interface since deleted", message(RTM_NEWADDR, addrPayload(9)), 0, false},
      {"index 0", message(RTM_NEWADDR, addrPayload(0)), 0, false},
      {"a link event", message(RTM_NEWLINK, addrPayload(2)), 0, false},
      {"payload shorter than 8 bytes", message(RTM_NEWADDR, {2, 24, 0, 0}), 0, false},
      {"sent by another process", message(RTM_NEWADDR, addrPayload(2)), 4242, false},
      {"shorter than a header", std::vector<uint8_t>(15, 0), 0, false},
      {"empty", {}, 0, false},
      {"length below a header", message(RTM_NEWADDR, addrPayload(2), -16), 0, false},
      {"length past the datagram", message(RTM_NEWADDR, addrPayload(2), 64), 0, false},
      {"the relevant one after an ignored one",
       concat({message(RTM_NEWADDR, addrPayload(7)), message(RTM_NEWADDR, addrPayload(2))}), 0, true},
      {"a damaged header spoils the whole datagram",
       concat({message(RTM_NEWADDR, addrPayload(2)), message(RTM_NEWADDR, addrPayload(2), 200)}), 0, false},
      // Lengths that NLMSG_ALIGN wraps to 0: the batch ends, it does not spin.
      {"length 0xFFFFFFFF", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0, 0x18, 0}, 0, false},
      {"length 0xFFFFFFFE", header(0xFFFFFFFE), 0, false},
      {"length 0xFFFFFFFD", header(0xFFFFFFFD), 0, false},
      {"length 0xFFFFFFFD after a relevant message", concat({message(RTM_NEWADDR, addrPayload(2)), header(0xFFFFFFFD)}),
       0, false},
      {"trailing bytes shorter than a header are ignored",
       concat({message(RTM_NEWADDR, addrPayload(2)), std::vector<uint8_t>(8, 0xff)}), 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(relevantAddrDatagram(c.sender, c.bytes, tun, exists), c.relevant) << c.name;

  // Nothing remembered yet and no tunnel: only index 0 and stale ones drop.
  EXPECT_FALSE(ownOrStaleAddrEvent(3, tunnelIndexes{}, exists));
}

TEST(PathWatchRoutes, DefaultRoutesFromTheKernelTable) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t0100000A\t0003\t0\t0\t100\tFFFFFFFF\t0\t0\t0\n"
      "short\t00000000\n"
      "\n";
  EXPECT_EQ(parseDefaultRoutes(table), (std::vector<std::string>{"default wlan0 0101A8C0", "default eth1 0100000A"}));
  // The header line never counts, even when it would match.
  EXPECT_TRUE(parseDefaultRoutes("x 00000000 0101A8C0\n").empty());
  EXPECT_TRUE(parseDefaultRoutes("").empty());
}

// Drives the rules as the reader does and records each callback's time.
struct RulesDriver {
  explicit RulesDriver(std::string fp) : rules(fp), path(std::move(fp)) {}
  void Change(const std::string& fp, Clock::time_point at) {
    Run(at);
    path = fp;
    rules.Event(fp, at);
  }
  // Fires every timer due up to `until`, in order.
  void Run(Clock::time_point until) {
    while (auto due = rules.NextDue()) {
      if (*due > until) break;
      const int n = rules.TakeDue(*due, [this] { return path; });
      for (int i = 0; i < n; ++i) fired.push_back(*due);
    }
  }
  pathChangeRules rules;
  std::string path;
  std::vector<Clock::time_point> fired;
};

TEST(PathWatchRules, ABurstGivesOneCallbackAfterTheLastChange) {
  const Clock::time_point t0 = Clock::time_point{} + 100h;
  RulesDriver d("eth0 10.0.0.2/24");
  d.Change("eth0 10.0.0.2/24\neth0 10.0.0.3/24", t0);
  d.Change("eth0 10.0.0.2/24\neth0 10.0.0.3/24\neth0 10.0.0.4/24", t0 + 200ms);
  d.Change("eth0 10.0.0.2/24\neth0 10.0.0.3/24\neth0 10.0.0.4/24\neth0 10.0.0.5/24", t0 + 400ms);
  d.Run(t0 + 60s);
  EXPECT_EQ(d.fired, (std::vector<Clock::time_point>{t0 + 400ms + 1500ms}));

  // An event that shows the path as it is now schedules nothing.
  d.Change(d.path, t0 + 80s);
  EXPECT_FALSE(d.rules.NextDue());
}

TEST(PathWatchRules, ChangesSoonAfterACallbackWaitForTenSeconds) {
  const Clock::time_point t0 = Clock::time_point{} + 100h;
  RulesDriver d("a");
  d.Change("b", t0);
  d.Run(t0 + 2s);
  ASSERT_EQ(d.fired.size(), 1u);
  const auto first = d.fired[0];

  // 4 s after the callback, and more changes in between: one callback, 10 s
  // after the first.
  d.Change("c", first + 4s);
  d.Change("d", first + 6s);
  d.Change("e", first + 9s);
  d.Run(first + 30s);
  EXPECT_EQ(d.fired, (std::vector<Clock::time_point>{first, first + 10s}));
}

TEST(PathWatchRules, AnAddressThatCameAndWentIsStillReported) {
  const Clock::time_point t0 = Clock::time_point{} + 100h;
  RulesDriver d("eth0 10.0.0.2/24");
  d.Change("eth0 10.0.0.2/24\neth0 10.0.0.9/24", t0);
  // Removed again: the path equals the stored one, but the timer stays.
  d.Change("eth0 10.0.0.2/24", t0 + 500ms);
  d.Run(t0 + 10s);
  EXPECT_EQ(d.fired, (std::vector<Clock::time_point>{t0 + 1500ms}));
}

TEST(PathWatchRules, StoppingTheDebounceKeepsARateLimitedCallback) {
  const Clock::time_point t0 = Clock::time_point{} + 100h;
  RulesDriver d("a");
  d.Change("b", t0);
  d.Run(t0 + 2s);
  d.Change("c", t0 + 5s);  // rate-limited: due at t0 + 11.5 s
  d.rules.StopDebounce();
  EXPECT_TRUE(d.rules.RateLimitPending());
  d.Run(t0 + 30s);
  EXPECT_EQ(d.fired.back(), t0 + 1500ms + 10s);
}

}  // namespace
}  // namespace veltra::tunnel
