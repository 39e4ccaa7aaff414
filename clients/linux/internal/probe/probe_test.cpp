/*
 * Checks the latency probe at three levels: the choice between attempts with scripted answers,
 * single connects and lookups against loopback sockets or a substituted lookup, and whole sweeps
 * with their batches, retries and pauses. Tests that need exact numbers inject the attempt or
 * measure function; the others open real listeners and assert only ranges. Several tests run for
 * real time, since pauses and deadlines are checked against the steady clock.
 */
#include "probe/probe.h"

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "core/lookup_testing.h"
#include "probe/dial.h"
#include "probe/loopback_testing.h"

namespace veltra::probe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ClosedPort;
using testing::Listener;
using testing::Stalled;

// Attempts that answer with the given times in turn (nullopt: a failure),
// recording the addresses they were asked to dial.
struct Script {
  std::vector<std::optional<std::chrono::nanoseconds>> answers;
  std::vector<std::string> dialled;
  // The returned function holds a pointer to this Script, so the Script must stay in place for as
  // long as the function is used.
  AttemptFn fn() {
    return [this](const std::string& address) {
      dialled.push_back(address);
      // dialled already includes this call, so its size less one is the index of the answer. Once
      // the answers run out the last one repeats: with two answers, a third call gets index min(3,
      // 2) - 1 = 1.
      auto a = answers.at(std::min(dialled.size(), answers.size()) - 1);
      return a;
    };
  }
};

TEST(Measure, KeepsTheBetterOfTwoAttempts) {
  using std::nullopt;
  struct Case {
    const char* name;
    Target target;
    std::vector<std::optional<std::chrono::nanoseconds>> answers;
    Latency want;
    // The exact addresses expected, in order. Two entries prove that the second attempt runs even
    // after a success, and an empty list proves that nothing was dialled.
    std::vector<std::string> dialled;
  };
  const std::string v4 = "192.0.2.7:51820";
  const Target t4{"a", "192.0.2.7", 51820};
  const Case cases[] = {
      {"second is faster", t4, {40ms, 25ms}, {25, true}, {v4, v4}},
      {"first is faster", t4, {25ms, 40ms}, {25, true}, {v4, v4}},
      {"first fails", t4, {nullopt, 30ms}, {30, true}, {v4, v4}},
      {"second fails", t4, {30ms, nullopt}, {30, true}, {v4, v4}},
      {"both fail", t4, {nullopt, nullopt}, {0, false}, {v4, v4}},
      {"below a millisecond", t4, {300us, 999us}, {1, true}, {v4, v4}},
      {"truncated", t4, {std::chrono::nanoseconds(25'999'999), 40ms}, {25, true}, {v4, v4}},
      {"ipv6 literal", {"b", "2001:db8::1", 443}, {10ms, 10ms}, {10, true}, {"[2001:db8::1]:443", "[2001:db8::1]:443"}},
      {"host name", {"c", "vpn.example", 443}, {10ms, 10ms}, {10, true}, {"vpn.example:443", "vpn.example:443"}},
      {"empty host", {"d", "", 443}, {10ms}, {0, false}, {}},
      {"port 0", {"e", "192.0.2.7", 0}, {10ms}, {0, false}, {}},
      {"negative port", {"f", "192.0.2.7", -443}, {10ms}, {0, false}, {}},
      {"port above 65535", {"g", "192.0.2.7", 65536}, {10ms}, {0, false}, {}},
  };
  for (const auto& c : cases) {
    // A new Script for each case, so that the recorded addresses and the position in the answers
    // start afresh.
    Script s{c.answers, {}};
    EXPECT_EQ(measureWith(c.target, s.fn()), c.want) << c.name;
    EXPECT_EQ(s.dialled, c.dialled) << c.name;
  }
}

TEST(Measure, LoopbackListeners) {
  Listener v4("127.0.0.1");
  Listener v6("::1");
  ASSERT_TRUE(v4.ok());
  // The same listener is reached once by literal and once by name, so the second target also goes
  // through the name lookup.
  for (const Target& t : {Target{"v4", "127.0.0.1", v4.port()}, Target{"name", "localhost", v4.port()}}) {
    Latency l = Measure(t);
    EXPECT_TRUE(l.Ok) << t.ID;
    EXPECT_GE(l.Millis, 1) << t.ID;
    // The upper bound matches kAttemptTimeout: an attempt that used up its whole deadline would
    // have failed instead.
    EXPECT_LT(l.Millis, 1500) << t.ID;
  }
  if (v6.ok()) {  // hosts without IPv6 on loopback skip this one
    Latency l = Measure({"v6", "::1", v6.port()});
    EXPECT_TRUE(l.Ok);
    EXPECT_GE(l.Millis, 1);
  }
  // The port was bound a moment ago and released, so the connect is refused and both attempts
  // fail.
  EXPECT_EQ(Measure({"closed", "127.0.0.1", ClosedPort()}), (Latency{0, false}));
}

TEST(Measure, ConnectThatHangsEndsAtTheTimeOut) {
  Stalled stalled;
  ASSERT_GT(stalled.port(), 0);
  const auto start = Clock::now();
  EXPECT_FALSE(dialTCP("127.0.0.1:" + std::to_string(stalled.port()), 300ms));
  const auto took = Clock::now() - start;
  // Slightly under the 300 ms deadline to allow for timer slack. A connect that was refused rather
  // than left hanging would return far sooner and fail here.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 2s);
}

TEST(Dial, NameLookupHasTheDeadlineToo) {
  Listener l;
  ASSERT_TRUE(l.ok());
  struct Case {
    const char* name;
    core::LookupAnswer answer;
    bool held;  // answers only after the deadline
    std::string error;
  };
  const Case cases[] = {
      {"answered", core::Found({"127.0.0.1"}), false, ""},
      {"not answered by the deadline", core::Found({"127.0.0.1"}), true, "lookup slow.example: i/o timeout"},
      {"no such name", {.rc = EAI_NONAME}, false, std::string("lookup slow.example: ") + ::gai_strerror(EAI_NONAME)},
      {"no addresses", {}, false, "lookup slow.example: no such host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one iteration, so each case has its own lookup answer in force while dialTCP runs.
    core::LookupInPlace lookup(c.answer, c.held);
    // Far off unless the lookup is held: only a held one ends at the deadline.
    auto st = dialTCP("slow.example:" + std::to_string(l.port()), c.held ? 150ms : 30s);
    EXPECT_EQ(st ? "" : st.error().Message(), c.error);
  }
}

TEST(Dial, RefusesMalformedAddresses) {
  // In turn: no port, an empty port, zero, a negative number, one above 65535, digits followed by
  // a letter, and an empty host without and with brackets.
  for (std::string a : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:-1", "127.0.0.1:70000", "127.0.0.1:8x",
                        ":443", "[]:443"}) {
    EXPECT_FALSE(dialTCP(a, 200ms)) << a;
  }
}

TEST(Sweep, OnlyAnsweringTargetsHaveResults) {
  EXPECT_TRUE(Sweep({}).empty());
  Listener l;
  ASSERT_TRUE(l.ok());
  const std::vector<Target> targets = {
      {"up-1", "127.0.0.1", l.port()}, {"down", "127.0.0.1", ClosedPort()}, {"no-host", "", l.port()},
      {"no-port", "127.0.0.1", 0},     {"up-2", "127.0.0.1", l.port()},
  };
  // The refused target fails both its connects, while the empty host and port 0 are turned away
  // before dialling; all three must simply be absent from the map.
  Results r = Sweep(targets);
  EXPECT_EQ(r.size(), 2u);
  EXPECT_TRUE(r.contains("up-1") && r.contains("up-2"));
}

TEST(Sweep, AtMostEightInFlight) {
  std::atomic<int> now{0}, peak{0};
  std::vector<Target> targets;
  for (int i = 0; i < 20; ++i) targets.push_back({"t" + std::to_string(i), "h", 1});
  Results r = sweepWith(targets, [&](const Target&) {
    // Counts this call in and raises the peak if it is higher. A failed exchange reloads p, so the
    // loop ends once the peak is at least n, even when other threads raise it meanwhile.
    int n = ++now;
    int p = peak.load();
    while (n > p && !peak.compare_exchange_weak(p, n)) {
    }
    // Holds the slot long enough for calls to overlap; without it the peak could stay at 1 and the
    // check for parallel work below would fail.
    std::this_thread::sleep_for(20ms);
    --now;
    return Latency{5, true};
  });
  EXPECT_EQ(r.size(), 20u);
  EXPECT_LE(peak.load(), 8);
  EXPECT_GT(peak.load(), 1);
}

// Numbering from 100 keeps the IDs equally long, so the map's string order is also the numeric
// order. From 0, "s10" would sort before "s2".
std::vector<Target> Numbered(int n, int port) {
  std::vector<Target> out;
  for (int i = 0; i < n; ++i) out.push_back({"s" + std::to_string(100 + i), "127.0.0.1", port});
  return out;
}

std::vector<std::string> Keys(const Results& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r) out.push_back(k);
  return out;
}

TEST(SweepRetry, BatchesOfEightReportedInOrder) {
  Listener l;
  ASSERT_TRUE(l.ok());
  const auto targets = Numbered(20, l.port());
  std::vector<Results> batches;
  // The callback needs no lock, because it runs on this thread between batches and not on the
  // measuring threads.
  Results all = SweepRetry(targets, [&](Results b) { batches.push_back(std::move(b)); });
  EXPECT_EQ(all.size(), 20u);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 8u);
  EXPECT_EQ(batches[1].size(), 8u);
  EXPECT_EQ(batches[2].size(), 4u);
  EXPECT_EQ(Keys(batches[0]).front(), "s100");
  EXPECT_EQ(Keys(batches[1]).front(), "s108");
  EXPECT_EQ(Keys(batches[2]).back(), "s119");

  // Nothing to do: no round, no pause, no callback.
  const auto start = Clock::now();
  int calls = 0;
  EXPECT_TRUE(SweepRetry({}, [&](Results) { ++calls; }).empty());
  EXPECT_EQ(calls, 0);
  // Shorter than one 300 ms round pause, so a single needless pause would be noticed.
  EXPECT_LT(Clock::now() - start, 250ms);
}

TEST(SweepRetry, FailedTargetsAreRetriedForThreeRounds) {
  Listener l;
  ASSERT_TRUE(l.ok());
  const int closed = ClosedPort();
  // Batches: 8 refused, 8 answering, 4 refused.
  std::vector<Target> targets = Numbered(20, l.port());
  for (int i = 0; i < 20; ++i) {
    // Leaves indexes 8 to 15 on the open port, which are s108 to s115 and fill exactly the second
    // batch of the first round.
    if (i < 8 || i >= 16) targets[static_cast<size_t>(i)].Port = closed;
  }
  std::vector<size_t> batch_sizes;
  const auto start = Clock::now();
  Results all = SweepRetry(targets, [&](Results b) { batch_sizes.push_back(b.size()); });
  const auto took = Clock::now() - start;
  EXPECT_EQ(all.size(), 8u);
  EXPECT_EQ(Keys(all).front(), "s108");
  // Only the answering batch is reported; the retries of the 12 refused
  // targets (a batch of 8 and one of 4, twice) report nothing.
  EXPECT_EQ(batch_sizes, std::vector<size_t>{8});
  // Each pause is 300 ms and comes before rounds two and three; refused connects add almost
  // nothing.
  EXPECT_GE(took, 600ms) << "two pauses between the three rounds";
}

TEST(SweepRetry, LateAnswerIsKeptAndTheRestGiveUp) {
  std::mutex mu;
  std::map<std::string, int> calls;
  auto measure = [&](const Target& t) {
    // sweepWith calls this from several threads at once, and they share the map of call counts.
    std::lock_guard lock(mu);
    int n = ++calls[t.ID];
    // n is the number of calls for this ID and so the round: "late" fails in rounds one and two
    // and answers in the last.
    if (t.ID == "late" && n == 3) return Latency{42, true};
    if (t.ID == "fast") return Latency{7, true};
    return Latency{};
  };
  std::vector<Target> targets = {{"fast", "h", 1}, {"late", "h", 1}, {"never", "h", 1}};
  std::vector<Results> batches;
  const auto start = Clock::now();
  Results all = sweepRetryWith(
      targets, [&](Results b) { batches.push_back(std::move(b)); }, measure, 300ms);
  EXPECT_GE(Clock::now() - start, 600ms);
  EXPECT_EQ(all, (Results{{"fast", 7}, {"late", 42}}));
  // "fast" is measured once because an answered target leaves the pending list; the other two use
  // all three rounds.
  EXPECT_EQ(calls, (std::map<std::string, int>{{"fast", 1}, {"late", 3}, {"never", 3}}));
  // Round two produced no result, so it made no callback: the reports come from rounds one and
  // three.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], (Results{{"fast", 7}}));
  EXPECT_EQ(batches[1], (Results{{"late", 42}}));
}

}  // namespace
}  // namespace veltra::probe
