// A blocking call bounded by a deadline or a stop request: the caller gets
// its answer, or stops waiting when either comes first, while the abandoned
// worker finishes on its own.
#include "core/deadline.h"

#include <latch>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

namespace veltra::core {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RunBefore, AnswerDeadlineOrStop) {
  auto answered = RunBefore<int>(Clock::now() + std::chrono::minutes(5), [] { return 7; });
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, std::optional<int>(7));

  // The worker blocks until released, after the caller has given up.
  auto release = std::make_shared<std::latch>(1);
  const auto blocked = [release] {
    release->wait();
    return 1;
  };
  auto late = RunBefore<int>(Clock::now() + std::chrono::milliseconds(50), blocked);
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);

  std::stop_source stop;
  std::jthread stopper([&] { stop.request_stop(); });
  auto stopped = RunBefore<int>(Clock::now() + std::chrono::minutes(5), stop.get_token(), blocked);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(*stopped);
  release->count_down();
}

}  // namespace
}  // namespace veltra::core
