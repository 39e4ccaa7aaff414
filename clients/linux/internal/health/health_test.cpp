#include "health/health.h"

#include <gtest/gtest.h>

namespace veltra::health {
namespace {

using namespace std::chrono_literals;

TEST(NewestHandshakeUnix, PicksTheNewestRealHandshake) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"two peers, one never shook hands", "pkA=\t0\npkB=\t1700000000\n", 1700000000},
      {"single peer that never shook hands", "pkA=\t0\n", std::nullopt},
      {"largest of several", "a\t1700000100\nb\t1700000300\nc\t1700000200", 1700000300},
      {"garbage lines are skipped", "a\tnot-a-number\nwarning: something\n\nb\t42x\nc\t1700000005\n", 1700000005},
      {"a lone field is not a peer line", "1700000000\n", std::nullopt},
      {"negative and overflowing values never count", "a\t-5\nb\t99999999999999999999\n", std::nullopt},
      {"explicit plus sign parses", "a\t+1700000000\n", 1700000000},
      {"empty text", "", std::nullopt},
      {"white space only", " \n\t\n", std::nullopt},
      {"CRLF lines", "a\t1700000000\r\n", 1700000000},
  };
  for (const auto& c : cases) EXPECT_EQ(NewestHandshakeUnix(c.text), c.want) << c.name;
}

// The escalation over a session's ticks with the supervisor's limits.
TEST(Decide, EscalatesThenResetsOnAFreshHandshake) {
  const auto stale = 180s;
  const auto grace = 30s;
  const Clock::time_point t0 = Clock::time_point{} + 1000h;

  // Fresh: nothing, and the escalation resets.
  auto d = Decide(WatchdogState{kReconnect, t0}, 179s, t0, stale, grace);
  EXPECT_EQ(d.action, kNone);
  EXPECT_EQ(d.next, WatchdogState{});
  // Exactly at the threshold still counts as fresh.
  EXPECT_EQ(Decide({}, 180s, t0, stale, grace).action, kNone);

  // Stale from the zero state: re-handshake first.
  d = Decide({}, 200s, t0, stale, grace);
  EXPECT_EQ(d.action, kRehandshake);
  EXPECT_EQ(d.next, (WatchdogState{kRehandshake, t0}));

  // 20 s later: too soon after the action, state unchanged.
  auto held = Decide(d.next, 220s, t0 + 20s, stale, grace);
  EXPECT_EQ(held.action, kNone);
  EXPECT_EQ(held.next, d.next);

  // 30 s after the action: reconnect; and again 30 s later while stale.
  d = Decide(held.next, 230s, t0 + 30s, stale, grace);
  EXPECT_EQ(d.action, kReconnect);
  EXPECT_EQ(d.next, (WatchdogState{kReconnect, t0 + 30s}));
  d = Decide(d.next, 260s, t0 + 60s, stale, grace);
  EXPECT_EQ(d.action, kReconnect);
  EXPECT_EQ(d.next, (WatchdogState{kReconnect, t0 + 60s}));

  // A fresh handshake starts over: the next stale tick re-handshakes again.
  d = Decide(d.next, 5s, t0 + 90s, stale, grace);
  EXPECT_EQ(d.next, WatchdogState{});
  EXPECT_EQ(Decide(d.next, 181s, t0 + 270s, stale, grace).action, kRehandshake);
}

TEST(Decide, AZeroTimeNeverHoldsAnActionBack) {
  // A level without a time (as a caller might build it) acts at once.
  auto d = Decide(WatchdogState{kRehandshake, Clock::time_point{}}, 300s, Clock::time_point{} + 1s, 180s, 30s);
  EXPECT_EQ(d.action, kReconnect);
}

}  // namespace
}  // namespace veltra::health
