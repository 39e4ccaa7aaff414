/*
 * Checks that the output and error sinks can be swapped while the program runs. The setters hand
 * back the sink they replaced, so the first two tests install TextSink objects, write through the
 * free functions and put the earlier sink back. The sinks are shared by the whole process, so one
 * left installed would affect later tests.
 */
#include "core/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/console_testing.h"

namespace veltra::core {
namespace {

TEST(Console, SinksAreSwappedAndRestored) {
  auto out = std::make_shared<testing::TextSink>();
  auto err = std::make_shared<testing::TextSink>();
  auto prev_out = SetOutSink(out);
  auto prev_err = SetErrSink(err);
  EXPECT_EQ(prev_out, TerminalStdout());
  EXPECT_EQ(prev_err, TerminalStderr());
  Outf("{} peers\n", 3);
  Err("plain\n");
  Warnf("key file {} is readable by others", "\"/x\"");
  EXPECT_EQ(SetOutSink(nullptr), out);  // null puts the terminal back
  EXPECT_EQ(SetErrSink(prev_err), err);
  EXPECT_EQ(out->Text(), "3 peers\n");
  EXPECT_EQ(err->Text(), "plain\nWarning: key file \"/x\" is readable by others\n");
  EXPECT_EQ(SetOutSink(prev_out), TerminalStdout());
}

TEST(Console, ConcurrentWritesAndSwapsLoseNothing) {
  auto a = std::make_shared<testing::TextSink>();
  auto b = std::make_shared<testing::TextSink>();
  auto prev = SetOutSink(a);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) SetOutSink(i % 2 ? a : b);
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) Out("x");
    });
  }
  for (auto& w : writers) w.join();
  // Set only after the writers have joined, so swaps can overlap all writes. The swapper must end
  // before the restore, or it could replace prev again.
  stop = true;
  swapper.join();
  SetOutSink(prev);
  // 4 writers times 2000 one-byte writes; how they split between the sinks is left open.
  EXPECT_EQ(a->Text().size() + b->Text().size(), 8000u);
}

// The terminal sink keeps writing to the descriptor 1 the process started
// with, even after descriptor 1 is pointed elsewhere.
TEST(Console, TerminalSinkUsesTheOriginalDescriptor) {
  int p[2];
  // Non-blocking, so reading the empty pipe below returns -1 instead of waiting.
  ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(p[1], 1), 1);
  TerminalStdout()->Write("terminal sink line\n");
  dup2(saved, 1);
  close(saved);
  char buf[64];
  EXPECT_EQ(read(p[0], buf, sizeof buf), -1);  // nothing reached the new descriptor 1
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace veltra::core
