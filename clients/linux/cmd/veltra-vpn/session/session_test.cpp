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
  SwitchListener l([&](const std::string& id) { rec.Add(id); });
  EXPECT_EQ(rec.WaitFor(1), std::vector<std::string>{"de-1"});
  EXPECT_EQ(tunnel::TakeSwitchRequest(), "");
}

TEST_F(SwitchListenerTest, SignalsCarryTheNewestRequest) {
  SeenRequests rec;
  SwitchListener l([&](const std::string& id) { rec.Add(id); });
  ASSERT_TRUE(tunnel::WriteSwitchRequest("a-1"));
  ASSERT_TRUE(tunnel::WriteSwitchRequest("b-2"));
  kill(getpid(), SIGUSR1);
  EXPECT_EQ(rec.WaitFor(1), std::vector<std::string>{"b-2"});
  // A wake-up without a request file does nothing.
  kill(getpid(), SIGUSR1);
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

TEST(VpnSession, OneRecoveryAtATimeAndNoneAfterShutdown) {
  VpnSession s;
  EXPECT_TRUE(s.beginRecovery());
  EXPECT_FALSE(s.beginRecovery());
  s.endRecovery();
  s.shutdown();
  EXPECT_FALSE(s.beginRecovery());
}

}  // namespace
}  // namespace veltra::cmd
