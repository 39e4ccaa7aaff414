#include "core/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "testing/support/support.h"

namespace veltra::core {
namespace {

using namespace std::chrono_literals;

// Each scenario runs in a fresh copy of the test program, since it changes
// process-wide signal state (and may end the process).
class SignalHub : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

bool WaitFor(const std::atomic<int>& v, int want) {
  return veltra::testing::WaitUntil([&] { return v.load() == want; });
}

[[noreturn]] void HandlersRunAndProcessSurvives() {
  InstallSignalHub();
  std::atomic<int> a{0}, b{0};
  std::atomic<bool> off_main{false};
  auto main_thread = std::this_thread::get_id();
  auto s1 = Subscribe({SIGUSR1}, [&](int sig) {
    off_main = std::this_thread::get_id() != main_thread;
    a = sig;
  });
  auto s2 = Subscribe({SIGUSR1, SIGHUP}, [&](int sig) { b += sig; });
  kill(getpid(), SIGUSR1);
  bool ok = WaitFor(a, SIGUSR1) && WaitFor(b, SIGUSR1) && off_main;
  kill(getpid(), SIGHUP);
  ok = ok && WaitFor(b, SIGUSR1 + SIGHUP);
  _exit(ok ? 0 : 1);
}

[[noreturn]] void EarlySignalsAreHarmless() {
  InstallSignalHub();
  kill(getpid(), SIGUSR1);
  kill(getpid(), SIGPIPE);
  int p[2];
  if (pipe(p) != 0) _exit(2);
  close(p[0]);
  bool epipe = write(p[1], "x", 1) < 0 && errno == EPIPE;  // an error, not a death
  std::this_thread::sleep_for(100ms);
  _exit(epipe ? 0 : 3);
}

[[noreturn]] void UnsubscribeWaits() {
  std::atomic<int> entered{0}, finished{0};
  auto slow = Subscribe({SIGUSR2}, [&](int) {
    entered = 1;
    std::this_thread::sleep_for(200ms);
    finished = 1;
  });
  kill(getpid(), SIGUSR2);
  if (!WaitFor(entered, 1)) _exit(2);
  slow.Reset();
  if (finished != 1) _exit(3);  // Reset returned while the handler still ran

  std::atomic<int> calls{0};
  Subscription self;
  std::mutex mu;
  {
    std::lock_guard lock(mu);
    self = Subscribe({SIGUSR2}, [&](int) {
      std::lock_guard l(mu);
      ++calls;
      self.Reset();  // from inside its own handler: no deadlock
    });
  }
  kill(getpid(), SIGUSR2);
  if (!WaitFor(calls, 1)) _exit(4);
  kill(getpid(), SIGUSR2);  // unsubscribed now: not called again, not fatal
  std::this_thread::sleep_for(100ms);
  _exit(calls == 1 ? 0 : 5);
}

// The last subscriber leaves; the next delivery ends the process.
[[noreturn]] void DieWithoutSubscriber(int sig) {
  InstallSignalHub();
  {
    auto gone = Subscribe({sig}, [](int) {});
  }
  kill(getpid(), sig);
  std::this_thread::sleep_for(10s);
  _exit(1);
}

TEST_F(SignalHub, SubscribersAreCalledOnTheDispatcherAndTheProcessSurvives) {
  EXPECT_EXIT(HandlersRunAndProcessSurvives(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalHub, UsrAndPipeBeforeAnySubscriberDoNotKill) {
  EXPECT_EXIT(EarlySignalsAreHarmless(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalHub, TerminationSignalWithoutSubscriberKillsByThatSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(DieWithoutSubscriber(sig), ::testing::KilledBySignal(sig), "");
  }
}

TEST_F(SignalHub, UnsubscribeWaitsForARunningHandlerAndMayComeFromIt) {
  EXPECT_EXIT(UnsubscribeWaits(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltra::core
