/*
 * Tests the registry of undo callbacks, the guard that runs it when a signal arrives, and the
 * resize callback. RegisterRestore adds an undo and returns its remover; Restore runs what is
 * registered and empties the registry. The registry outlives a single test and the undos capture
 * locals by reference, so tests that register in this process also drain it before those locals go
 * away.
 */
#include "ui/restore.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/signals.h"
#include "testing/support/support.h"
#include "ui/caps.h"

namespace veltra::ui {
namespace {

TEST(RestoreTest, RunsNewestFirstAndOnlyOnce) {
  std::vector<int> order;
  auto u1 = RegisterRestore([&] { order.push_back(1); });
  auto u2 = RegisterRestore([&] { order.push_back(2); });
  auto u3 = RegisterRestore([&] { order.push_back(3); });
  Restore();
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  Restore();
  EXPECT_EQ(order.size(), 3u);
  // Owners closing after the restore find nothing to remove.
  u1();
  u2();
  u3();
}

TEST(RestoreTest, UnregisterRemovesExactlyThatEntry) {
  std::vector<int> order;
  auto u1 = RegisterRestore([&] { order.push_back(1); });
  auto u2 = RegisterRestore([&] { order.push_back(2); });
  auto u3 = RegisterRestore([&] { order.push_back(3); });
  // The second call must do nothing. Removal by position could take out a neighbour here, and the
  // order would no longer be {3, 1}.
  u2();
  u2();
  Restore();
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  (void)u1;
  (void)u3;
}

TEST(RestoreTest, AnUndoMayRegisterAndUnregister) {
  std::vector<int> order;
  std::function<void()> later;
  auto u1 = RegisterRestore([&] { order.push_back(1); });
  std::function<void()> u2;
  // Declared before it is assigned, so that the undo can reach its own remover through the
  // reference. A Restore that held a plain mutex while running undos would deadlock here.
  u2 = RegisterRestore([&] {
    order.push_back(2);
    u2();  // an owner closing from inside its own undo
    later = RegisterRestore([&] { order.push_back(9); });
  });
  Restore();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  Restore();  // the undo registered during the first run is the next run's
  EXPECT_EQ(order, (std::vector<int>{2, 1, 9}));
  (void)u1;
}

TEST(RestoreTest, ConcurrentRestoresRunEachUndoOnce) {
  std::atomic<int> runs{0};
  std::vector<std::function<void()>> removers;
  for (int i = 0; i < 50; ++i) removers.push_back(RegisterRestore([&] { runs++; }));
  std::thread a([] { Restore(); });
  std::thread b([] { Restore(); });
  a.join();
  b.join();
  // Either thread may run any share of the undos, so only the total counts: 100 would mean both
  // ran the whole list.
  EXPECT_EQ(runs.load(), 50);
}

// The guard in a child: the restores run newest first, then the child dies
// by the signal itself rather than exiting.
TEST(GuardTest, SignalRunsRestoresAndKillsBySignal) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      core::InstallSignalHub();
      int out = fds[1];
      auto a = RegisterRestore([out] { (void)!write(out, "1", 1); });
      auto b = RegisterRestore([out] { (void)!write(out, "2", 1); });
      // Must precede the R byte: the parent signals once it has read R, and an earlier signal
      // could kill the child with no restore run.
      auto stop = Guard();
      (void)!write(out, "R", 1);
      for (;;) pause();
    }
    // With this write end left open, the read loop below would never see end of file after the
    // child dies.
    close(fds[1]);
    char ready = 0;
    ASSERT_EQ(read(fds[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'R');
    kill(pid, signo);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string got;
    char buf[16];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "21") << signo;
    ASSERT_TRUE(WIFSIGNALED(status)) << signo;
    EXPECT_EQ(WTERMSIG(status), signo);
  }
}

// A burst of resize signals ends in one callback with fresh capabilities.
TEST(ResizeTest, BurstGivesOneCallback) {
  core::InstallSignalHub();
  std::atomic<int> calls{0};
  auto stop = OnResize([&](Caps) { calls++; });
  for (int i = 0; i < 5; ++i) kill(getpid(), SIGWINCH);
  veltra::testing::WaitUntil([&] { return calls.load() != 0; });
  // The wait above returns at the first callback; this leaves time for a late second one to show
  // up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls.load(), 1);
  stop();
  stop();
  kill(getpid(), SIGWINCH);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace veltra::ui
