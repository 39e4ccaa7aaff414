#include "ui/live/capture.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/console.h"
#include "testing/support/support.h"
#include "ui/live/list.h"
#include "ui/live/recorder_testing.h"
#include "ui/restore.h"

namespace veltra::live {
namespace {

// Collects what the capture delivers.
struct DeliveredLines {
  std::mutex mu;
  std::vector<std::string> got;
  Capture::LineSink Sink() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu);
      got.emplace_back(l);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mu);
    return got;
  }
};

TEST(CaptureTest, DeliversEveryLineOfBothStreams) {
  DeliveredLines lines;
  auto cap = StartCapture(lines.Sink());
  ASSERT_TRUE(cap.has_value());
  core::Out("first\n");
  core::Warn("careful");
  core::Err("crlf\r\n\n");  // the CR goes, the empty line stays
  core::Out("split ");
  core::Out("across writes\nno line end");
  (*cap)->Stop();
  EXPECT_EQ(lines.Get(),
            (std::vector<std::string>{"first", "Warning: careful", "crlf", "", "split across writes", "no line end"}));
  // Stopped: the streams are back and a second Stop returns at once.
  (*cap)->Stop();
  core::Out("");
  EXPECT_EQ(lines.Get().size(), 6u);
}

TEST(CaptureTest, StreamsAreRestoredAfterStop) {
  auto mine = std::make_shared<testing::Recorder>();
  auto prev_out = core::SetOutSink(mine);
  auto prev_err = core::SetErrSink(mine);
  DeliveredLines lines;
  auto cap = StartCapture(lines.Sink());
  ASSERT_TRUE(cap.has_value());
  core::Out("inside\n");
  (*cap)->Stop();
  core::Out("after out\n");
  core::Err("after err\n");
  core::SetOutSink(prev_out);
  core::SetErrSink(prev_err);
  EXPECT_EQ(lines.Get(), (std::vector<std::string>{"inside"}));
  EXPECT_EQ(mine->All(), "after out\nafter err\n");
}

TEST(CaptureTest, AnOverlongLineDoesNotBlockWriters) {
  DeliveredLines lines;
  auto cap = StartCapture(lines.Sink());
  ASSERT_TRUE(cap.has_value());
  // Far more than a pipe holds: the reader must keep draining.
  const std::string huge(Capture::kMaxLine * 3, 'z');
  std::thread writer([&] {
    core::Out("before\n");
    core::Out(huge);
    core::Out(huge);
    core::Out("\nafter\n");
  });
  writer.join();
  (*cap)->Stop();
  EXPECT_EQ(lines.Get(), (std::vector<std::string>{"before", "after"}));
}

TEST(CaptureTest, ConcurrentWritersKeepTheirLinesWhole) {
  DeliveredLines lines;
  auto cap = StartCapture(lines.Sink());
  ASSERT_TRUE(cap.has_value());
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([t] {
      for (int i = 0; i < 200; ++i) core::Outf("writer {} line {} {}\n", t, i, std::string(300, 'a' + t));
    });
  }
  for (auto& t : ts) t.join();
  (*cap)->Stop();
  const auto got = lines.Get();
  ASSERT_EQ(got.size(), 800u);
  for (const auto& l : got) {
    ASSERT_GE(l.size(), 300u);
    EXPECT_EQ(l.substr(l.size() - 300), std::string(300, l.back())) << l.substr(0, 30);
  }
}

int OpenDescriptors() {
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// A sink must not stop its own capture, but one that does (a fatal error
// inside it) gets the streams back and leaves no descriptor behind once the
// reader has run out.
TEST(CaptureTest, StopFromTheSinkLeavesNoDescriptor) {
  const int before = OpenDescriptors();
  std::shared_ptr<Capture> self;
  std::atomic<int> seen{0};
  auto cap = StartCapture([&](std::string_view) {
    if (seen++ == 0) self->Stop();
  });
  ASSERT_TRUE(cap.has_value());
  self = *cap;
  core::Out("stop now\n");
  int after = -1;
  veltra::testing::WaitUntil([&] { return (after = OpenDescriptors()) == before; });
  EXPECT_EQ(after, before);
  EXPECT_EQ(seen.load(), 1);
}

// The restore path (a fatal error or a signal) stops the capture first,
// delivering its pending lines above the checklist, then commits the
// checklist.
TEST(CaptureTest, RestoreDrainsIntoTheChecklistBeforeCommittingIt) {
  ui::SetColorEnabled(false);
  auto out = std::make_shared<testing::Recorder>();
  auto r = NewRegion(out, testing::Terminal(80, 24));
  auto l = NewList(r, "", {Step{.key = "a", .label = "Alpha"}});
  auto cap = StartCapture([&l](std::string_view line) { l->Log(line); });
  ASSERT_TRUE(cap.has_value());
  l->Start("a");
  core::Out("pending output");
  ui::Restore();
  const std::string all = out->All();
  const size_t logged = all.find("pending output\r\n");
  const size_t kept = all.rfind("Alpha\r\n");
  ASSERT_NE(logged, std::string::npos);
  ASSERT_NE(kept, std::string::npos);
  EXPECT_LT(logged, kept);
  EXPECT_TRUE(all.ends_with("\033[?25h"));
  l->Finish();
}

}  // namespace
}  // namespace veltra::live
