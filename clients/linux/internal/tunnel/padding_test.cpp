#include "tunnel/padding.h"

#include <deque>

#include <gtest/gtest.h>

namespace veltra::tunnel {
namespace {

using namespace std::chrono_literals;

TEST(PaddingPause, ExponentialAroundTwoSecondsClamped) {
  EXPECT_EQ(paddingPause(999'999), 200ms);  // 0 before the clamp
  EXPECT_EQ(paddingPause(0), 8s);           // about 27.6 s before the clamp
  // (r + 1) / 1000001 = 1/e gives the mean, 2 s.
  EXPECT_NEAR(std::chrono::duration<double>(paddingPause(367'879)).count(), 2.0, 1e-5);
  for (uint32_t r = 0; r < 1'000'000; r += 997) {
    const auto p = paddingPause(r);
    ASSERT_TRUE(p >= 200ms && p <= 8s) << r;
  }
}

TEST(PaddingPacket, SizesAndDestinationsStayInTheirRanges) {
  const paddingRandom lowest = [](uint32_t) { return 0u; };
  const paddingRandom highest = [](uint32_t bound) { return bound - 1; };
  // The class draw (below 10) comes first: 0-3 small, 4-9 large.
  const paddingRandom large_lowest = [n = 0](uint32_t bound) mutable { return n++ == 0 ? 4u : bound * 0; };
  const paddingRandom small_highest = [n = 0](uint32_t bound) mutable { return n++ == 0 ? 3u : bound - 1; };
  EXPECT_EQ(paddingSize(lowest), 64u);
  EXPECT_EQ(paddingSize(small_highest), 128u);
  EXPECT_EQ(paddingSize(large_lowest), 500u);
  EXPECT_EQ(paddingSize(highest), 1400u);
  EXPECT_LE(paddingSize(highest), kPaddingBuffer);
  EXPECT_EQ(paddingDestination(lowest), "240.0.0.1");
  EXPECT_EQ(paddingDestination(highest), "240.255.255.255");
}

// A scripted run of the task: draws from a queue (each checked against its
// bound), sends and waits recorded, a stop after a given number of sends.
struct scriptedTask {
  std::deque<uint32_t> draws;
  int stop_after_sends = -1;
  int sends = 0;
  std::vector<std::chrono::nanoseconds> waits;
  bool stopped = false;

  void Run() {
    paddingHooks h;
    h.rnd = [this](uint32_t bound) {
      if (draws.empty()) {
        stopped = true;  // out of script: stop at the next wait or check
        return 0u;
      }
      uint32_t v = draws.front();
      draws.pop_front();
      EXPECT_LT(v, bound);
      return v;
    };
    h.send = [this] {
      ++sends;
      if (sends == stop_after_sends) stopped = true;
    };
    h.wait = [this](std::chrono::nanoseconds d) {
      waits.push_back(d);
      return stopped;
    };
    h.stopped = [this] { return stopped; };
    runPaddingTask(h);
  }
};

TEST(PaddingTask, SinglesBurstsAndStops) {
  struct Case {
    const char* name;
    std::deque<uint32_t> draws;
    int stop_after_sends;
    int sends;
    std::vector<std::chrono::nanoseconds> waits;
  };
  const auto pause = paddingPause(999'999);  // 200 ms
  // Out of script, the last pause is drawn from 0 (8 s) and the stop ends it.
  const auto last = paddingPause(0);
  const Case cases[] = {
      // Pause, a single packet (draw 1 of 5), pause.
      {"single", {999'999, 1}, -1, 1, {pause, last}},
      // A burst of two (k = 0) sleeps once, 100 + 50 ms, and not after the last.
      {"burst of two", {999'999, 0, 0, 50}, -1, 2, {pause, 150ms, last}},
      // A burst of five (k = 3) sleeps four times.
      {"burst of five", {999'999, 0, 3, 0, 200, 1, 2}, -1, 5, {pause, 100ms, 300ms, 101ms, 102ms, last}},
      // Stopped during the gap after the second packet: no third one.
      {"stop in a burst", {999'999, 0, 3, 10, 20}, 2, 2, {pause, 110ms, 120ms}},
  };
  for (const auto& c : cases) {
    scriptedTask t;
    t.draws = c.draws;
    t.stop_after_sends = c.stop_after_sends;
    t.Run();
    EXPECT_EQ(t.sends, c.sends) << c.name;
    EXPECT_EQ(t.waits, c.waits) << c.name;
  }
}

}  // namespace
}  // namespace veltra::tunnel
