/*
 * Drives the switch listener with real SIGUSR1 signals and request files, then checks the
 * close-once signal, the recovery gate and the record a connection publishes. The listener calls
 * back on its own thread, so those tests collect what it hands over under a lock and poll for it.
 * Their fixture needs the signal hub installed and the runtime directory redirected before a
 * request is written or a signal sent.
 */
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/signals.h"
#include "testing/support/support.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "veltra-vpn/session/published.h"
#include "veltra-vpn/session/supervision.h"

namespace veltra::cmd {
namespace {

using namespace std::chrono_literals;

class SeenRequests {
 public:
  void Add(const std::string& s) {
    std::lock_guard lock(mu_);
    got_.push_back(s);
  }
  // Polls up to 100 times, 20 ms apart, so it gives up after about two seconds. On a timeout it
  // returns what has arrived, so the caller's comparison fails showing the real contents. If n
  // entries are already there it returns at once.
  std::vector<std::string> WaitFor(size_t n) {
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lock(mu_);
        if (got_.size() >= n) return got_;
      }
      std::this_thread::sleep_for(20ms);
    }
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> got_;
};

class SwitchListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before any kill(): the default action of SIGUSR1 would end the test process.
    core::InstallSignalHub();
    tunnel::SetRuntimeDirForTesting(dir_.path().string());
  }
  void TearDown() override { tunnel::SetRuntimeDirForTesting(""); }
  testing::TempDir dir_;
};

// A request that reached the owner before its listener existed (SIGUSR1
// was harmless then) is taken when the listener starts.
TEST_F(SwitchListenerTest, TakesARequestWaitingAtItsStart) {
  ASSERT_TRUE(tunnel::WriteSwitchRequest("de-1"));
  kill(getpid(), SIGUSR1);
  SeenRequests rec;
  // Declared after rec, so it is destroyed first and its thread is joined while the callback's
  // target still exists.
  SwitchListener l([&](const std::string& id) { rec.Add(id); });
  EXPECT_EQ(rec.WaitFor(1), std::vector<std::string>{"de-1"});
  // The listener takes the file before it calls back, so once the request is recorded the file is
  // already consumed.
  EXPECT_EQ(tunnel::TakeSwitchRequest(), "");
}

TEST_F(SwitchListenerTest, SignalsCarryTheNewestRequest) {
  SeenRequests rec;
  SwitchListener l([&](const std::string& id) { rec.Add(id); });
  ASSERT_TRUE(tunnel::WriteSwitchRequest("a-1"));
  // Both writes precede the single signal, so the listener finds just the second request: the
  // later write replaces the earlier one.
  ASSERT_TRUE(tunnel::WriteSwitchRequest("b-2"));
  kill(getpid(), SIGUSR1);
  EXPECT_EQ(rec.WaitFor(1), std::vector<std::string>{"b-2"});
  // A wake-up without a request file does nothing.
  kill(getpid(), SIGUSR1);
  // One entry is already recorded, so WaitFor(1) would return immediately; the pause gives a wrong
  // second callback time to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(rec.WaitFor(1).size(), 1u);
}

TEST(DoneSignal, ClosesOnce) {
  DoneSignal d;
  EXPECT_TRUE(d.Close());
  EXPECT_FALSE(d.Close());
  d.Wait();  // returns at once
  EXPECT_TRUE(d.Closed());
}

// Recovery is a claim that one caller holds at a time. It is released before shutdown, so the last
// refusal can come only from the shutdown and not from a claim still held.
TEST(VpnSession, OneRecoveryAtATimeAndNoneAfterShutdown) {
  VpnSession s;
  EXPECT_TRUE(s.beginRecovery());
  EXPECT_FALSE(s.beginRecovery());
  s.endRecovery();
  s.shutdown();
  EXPECT_FALSE(s.beginRecovery());
}

// Connect and every reconnect publish through this one record: what it
// holds for each kind of answer and route.
TEST(PublishedRoute, FromTheAnswerElseTheTarget) {
  auto single = [](std::string server_id, std::string city, std::string psk) {
    models::ConnectResponse r;
    r.ServerID = std::move(server_id);
    r.City = std::move(city);
    r.PresharedKey = std::move(psk);
    return Grant(std::move(r));
  };
  models::MultiHopResponse m;
  m.EntryCountry = "DE";
  m.RelayCountry = "NL";
  m.ExitCountry = "CH";
  m.PresharedKey = "psk";
  struct Case {
    const char* name;
    Grant answer;
    Route route;
    PublishedRoute want;
  };
  // The last member of each expected record follows the pre-shared key: "psk" gives true, an empty
  // key false. In the multi-hop row the route's "de-1" must not appear as the server.
  const Case cases[] = {
      {"a named server", single("de-1", "Berlin", "psk"), {.server_id = "de-1"}, {"de-1", "Berlin", false, true}},
      {"quick connect: the service's choice",
       single("nl-2", "Amsterdam", "psk"),
       {},
       {"nl-2", "Amsterdam", false, true}},
      {"an answer naming no server: the target",
       single("", "", "psk"),
       {.server_id = "se-1"},
       {"se-1", "", false, true}},
      {"no pre-shared key", single("de-1", "Berlin", ""), {}, {"de-1", "Berlin", false, false}},
      {"multi-hop: the route, no server",
       Grant(m),
       {.multi_hop = true, .server_id = "de-1", .exit_country = "CH"},
       {"", "DE -> NL -> CH", true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(publishedRoute(c.answer, c.route), c.want);
  }

  // Only its own members change.
  tunnel::PublicStatus st{
      .killswitch_active = true, .interface = "veltravpn0", .server_id = "old", .split_tunnel = true};
  // The old server must be cleared, not kept, because a multi-hop answer names none; the kill
  // switch, interface and split tunnel members must survive.
  publishedRoute(Grant(m), {.multi_hop = true}).applyTo(st);
  EXPECT_EQ(st, (tunnel::PublicStatus{.killswitch_active = true,
                                      .interface = "veltravpn0",
                                      .city = "DE -> NL -> CH",
                                      .multi_hop = true,
                                      .pq = true,
                                      .split_tunnel = true}));
}

}  // namespace
}  // namespace veltra::cmd
