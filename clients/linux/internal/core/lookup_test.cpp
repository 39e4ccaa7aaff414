// Name lookups under a deadline: a resolver that never answers holds one
// worker per name however often it is asked, callers of a name in flight
// join it, and each caller waits only until its own deadline or stop.
#include "core/lookup.h"

#include <netdb.h>

#include <filesystem>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "core/lookup_testing.h"
#include "testing/support/support.h"

namespace veltra::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

size_t ThreadsOfThisProcess() {
  size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    ++n;
  }
  return n;
}

std::vector<std::string> Texts(const LookupAnswer& a) {
  std::vector<std::string> out;
  for (const SockAddr& s : a.addrs) out.push_back(s.Text());
  return out;
}

TEST(LookupHost, AResolverThatNeverAnswersHoldsOneWorker) {
  HeldLookup held(Found({"203.0.113.9"}));
  const size_t before = ThreadsOfThisProcess();
  {
    ScopedLookup in_place(held.Fn());
    for (int i = 0; i < 5; ++i) {
      auto a = LookupHost("never.example", AF_UNSPEC, Clock::now() + 50ms);
      ASSERT_TRUE(a) << a.error().Message();
      EXPECT_FALSE(*a) << "caller " << i << " had its answer";
      EXPECT_EQ(ThreadsOfThisProcess(), before + 1) << "after caller " << i;
    }
    EXPECT_EQ(held.Started(), 1);
  }
  held.Release();
  EXPECT_TRUE(veltra::testing::WaitUntil([&] { return ThreadsOfThisProcess() == before; }));
}

TEST(LookupHost, OneLookupOfANameAndFamilyInFlight) {
  // A first caller gives up and leaves its lookup in flight; a second one
  // joins it or starts its own.
  struct Case {
    const char* name;
    std::string host;
    int family;
    int lookups;                   // begun after both callers
    bool next_generation = false;  // the generation moves between the two
  };
  const Case cases[] = {
      {"the same name and family joins", "api.example", AF_UNSPEC, 1},
      {"the same name and family after the generation moved looks up on its own", "api.example", AF_UNSPEC, 2, true},
      {"another family looks up on its own", "api.example", AF_INET, 2},
      {"another name looks up on its own", "probe.example", AF_UNSPEC, 2},
      {"an address needs no lookup", "192.0.2.7", AF_UNSPEC, 1},
      {"an IPv6 address needs none either", "2001:db8::1", AF_INET, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldLookup held;
    ScopedLookup in_place(held.Fn());
    auto first = LookupHost("api.example", AF_UNSPEC, Clock::now() + 20ms);
    ASSERT_TRUE(first && !*first);
    if (c.next_generation) NextLookupGeneration();
    auto second = LookupHost(c.host, c.family, Clock::now() + 20ms);
    ASSERT_TRUE(second);
    // A worker may begin late on a busy machine: the ones expected are
    // waited for, then no more may have begun.
    EXPECT_TRUE(veltra::testing::WaitUntil([&] { return held.Started() >= c.lookups; }));
    EXPECT_EQ(held.Started(), c.lookups);
    if (c.lookups == 1 && c.host != "api.example") {
      ASSERT_TRUE(*second) << "an address is its own answer";
      EXPECT_EQ(Texts(**second).size(), 1u);
    }
  }
}

TEST(LookupHost, CallersWaitUntilTheAnswerTheirDeadlineOrTheirStop) {
  HeldLookup held(Found({"203.0.113.9", "2001:db8::9"}));
  ScopedLookup in_place(held.Fn());

  // A stop ends a wait however far off its deadline.
  std::stop_source stop;
  std::jthread stopper([&] {
    veltra::testing::WaitUntil([&] { return held.Started() == 1; });
    stop.request_stop();
  });
  auto stopped = LookupHost("api.example", AF_UNSPEC, Clock::now() + 5min, stop.get_token());
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(*stopped);
  // A caller whose deadline or stop has come already starts nothing.
  EXPECT_FALSE(*LookupHost("other.example", AF_UNSPEC, Clock::now() - 1ms));
  EXPECT_FALSE(*LookupHost("other.example", AF_UNSPEC, Clock::now() + 5min, stop.get_token()));
  EXPECT_EQ(held.Started(), 1);

  // The worker's answer reaches the caller waiting for it, in its order.
  std::jthread releaser([&] {
    veltra::testing::WaitUntil([&] { return held.Started() == 2; });
    held.Release();
  });
  auto answered = LookupHost("third.example", AF_UNSPEC, Clock::now() + 5min);
  ASSERT_TRUE(answered && *answered);
  EXPECT_EQ(Texts(**answered), (std::vector<std::string>{"203.0.113.9:0", "[2001:db8::9]:0"}));
  EXPECT_EQ((**answered).addrs[1].WithPort(8443).Text(), "[2001:db8::9]:8443");
}

}  // namespace
}  // namespace veltra::core
