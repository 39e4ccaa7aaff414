/*
 * Checks the checklist by the text it leaves behind: tests drive a list through its steps, then
 * compare the live rows from Frame() or the bytes a Recorder kept. Most lists read a hand-moved
 * clock, so spinner frames and elapsed times come out exact; one test uses the real clock to
 * observe the ticker thread. Terminal() and Pipe() choose between the animated view and plain
 * lines. Each list is finished before its region is closed, because finishing draws a last frame.
 * The Run tests cover the one-step wrapper, which does all of this itself.
 */
#include "ui/live/list.h"

#include <atomic>

#include <gtest/gtest.h>

#include "ui/color.h"
#include "ui/live/recorder_testing.h"

namespace veltra::live {
namespace {

using namespace std::chrono_literals;
using testing::Pipe;
using testing::Recorder;
using testing::Terminal;

// A clock the test moves by hand.
struct FakeClock {
  // Starts at one second, not zero, because a zero time point in Step::started means the step was
  // never started. Atomic because the list's ticker thread may read the clock while a test
  // advances it.
  std::atomic<int64_t> ns{1'000'000'000};
  List::Now Fn() {
    // The closure holds a pointer to this clock, so the clock must outlive every list given it; as
    // a fixture member it outlives the lists local to a test body.
    return [this] { return Clock::time_point(std::chrono::nanoseconds(ns.load())); };
  }
  void Advance(Clock::duration d) { ns += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }
};

std::vector<Step> Steps(std::initializer_list<std::pair<const char*, const char*>> kl) {
  std::vector<Step> v;
  // The other fields keep their defaults: pending, no detail, zero elapsed.
  for (auto [k, l] : kl) v.push_back(Step{.key = k, .label = l});
  return v;
}

std::vector<Step> SixSteps() {
  return Steps({{"a", "Alpha"}, {"b", "Bravo"}, {"c", "Charlie"}, {"d", "Delta"}, {"e", "Echo"}, {"f", "Foxtrot"}});
}

class ListTest : public ::testing::Test {
 protected:
  // The colour switch is shared by the whole process and one test here turns it on, so it is reset
  // before each test.
  void SetUp() override { ui::SetColorEnabled(false); }
  std::shared_ptr<Recorder> out = std::make_shared<Recorder>();
  FakeClock clock;
};

TEST(FormatElapsedTest, Table) {
  struct Case {
    Clock::duration d;
    const char* want;
  } cases[] = {
      {0ns, ""},        {-5ms, ""},   {1ns, "0ms"},       {250ms, "250ms"},  {999'999us, "999ms"},
      {1260ms, "1.3s"}, {2s, "2.0s"}, {65300ms, "1m05s"}, {3600s, "60m00s"},
  };
  // Zero and negative times give no text, yet 1ns already gives "0ms". 999.999 ms is cut to
  // "999ms" instead of becoming a second, 1.26 s rounds to "1.3s", and minutes run on past an hour
  // as "60m00s".
  for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.d), c.want) << c.d.count();
}

TEST_F(ListTest, PendingStepsShowTwoAtATime) {
  auto r = NewRegion(out, Terminal(80, 24));
  auto l = NewList(r, "Connecting", SixSteps(), clock.Fn());
  // ASCII glyphs: spinner frame "|" at the frozen time, pending is a space.
  EXPECT_EQ(l->Frame(), (std::vector<std::string>{"| Connecting", "    Alpha", "    Bravo"}));
  l->Start("a");
  // The running step does not use up one of the two pending places, so Charlie moves into view.
  EXPECT_EQ(l->Frame(), (std::vector<std::string>{"| Connecting", "  | Alpha", "    Bravo", "    Charlie"}));
  // The first frame went to the region when the list was made.
  EXPECT_EQ(out->Writes()[0], "\033[?25l\r\033[2K| Connecting\r\n\r\033[2K    Alpha\r\n\r\033[2K    Bravo\r\n");
  l->Finish();
  r->Close();
}

TEST_F(ListTest, StepLinesAndDetailColumn) {
  auto r = NewRegion(out, Terminal(80, 24, true));
  auto l =
      NewList(r, "", Steps({{"k", "Keys"}, {"t", "Tunnel interface"}, {"w", "Warn"}, {"x", "Fail"}, {"s", "Skip"}}),
              clock.Fn());
  l->Start("k");
  clock.Advance(250ms);
  l->Done("k", "ok");
  l->Start("t");
  clock.Advance(1260ms);
  l->Done("t", "");  // no detail: the time stands alone
  l->Start("w");
  clock.Advance(2s);
  l->Warn("w", "slow");
  l->Start("x");
  clock.Advance(1s);
  l->Fail("x", "refused");  // failures show no time
  // Settled without a start, so its elapsed time stays zero and the row ends at the label.
  l->Settle("s", StateSkip, "");
  l->Finish();
  // Committed: the first two steps (at most three settled stay live).
  const std::string pad(14, ' ');  // "  x Warn" padded to the widest label + 6
  const auto frame = l->Frame();
  // The empty title takes no row: five settled steps less the two committed leave three.
  ASSERT_EQ(frame.size(), 3u);
  EXPECT_EQ(frame[0], "  ! Warn" + pad + "slow  2.0s");
  EXPECT_EQ(frame[1], "  \u2717 Fail" + pad + "refused");
  EXPECT_EQ(frame[2], "  - Skip");
  const std::string all = out->All();
  // Keys, Warn and Fail all have four letters, so one pad serves them: 4 cells of indent and
  // glyph, 4 of label and 14 of padding reach column 22, which is 4 + 16 + 2 for "Tunnel
  // interface".
  EXPECT_NE(all.find("  \u2713 Keys" + pad + "ok  250ms\r\n"), std::string::npos);
  EXPECT_NE(all.find("  \u2713 Tunnel interface  1.3s\r\n"), std::string::npos);
  r->Close();
}

TEST_F(ListTest, SettledStepsScrollAwayAboveTheBlock) {
  auto r = NewRegion(out, Terminal(80, 40));
  auto steps = SixSteps();
  for (auto& s : Steps({{"g", "Golf"}, {"h", "Hotel"}})) steps.push_back(s);
  auto l = NewList(r, "T", steps, clock.Fn());
  // None of these was started, so their rows carry no time and the searches below can expect the
  // line end right after the label.
  for (const char* k : {"a", "b", "c", "d", "e"}) l->Done(k, "");
  l->Start("f");
  EXPECT_EQ(l->Frame(), (std::vector<std::string>{"| T", "  + Charlie", "  + Delta", "  + Echo", "  | Foxtrot",
                                                  "    Golf", "    Hotel"}));
  // The two oldest were committed above the block, in order.
  const std::string all = out->All();
  const size_t alpha = all.find("  + Alpha\r\n");
  const size_t bravo = all.find("  + Bravo\r\n");
  ASSERT_NE(alpha, std::string::npos);
  ASSERT_NE(bravo, std::string::npos);
  EXPECT_LT(alpha, bravo);
  l->Finish();
  r->CloseAndCommit();
}

TEST_F(ListTest, TitleIndicator) {
  auto r = NewRegion(out, Terminal(80, 24));
  auto l = NewList(r, "T", Steps({{"a", "A"}, {"b", "B"}}), clock.Fn());
  l->Fail("a", "x");
  // A pending step keeps the spinner even though nothing runs.
  EXPECT_EQ(l->Frame()[0], "| T");
  l->Done("b", "");
  // All settled: the done glyph, even though a step failed.
  EXPECT_EQ(l->Frame()[0], "+ T");
  // Three intervals would move a spinner on to another frame; the settled title keeps its glyph.
  clock.Advance(Spinner::kInterval * 3);
  l->Title("U");
  EXPECT_EQ(l->Frame()[0], "+ U");
  l->Finish();
  r->Close();
}

TEST_F(ListTest, ColoursOfTheLine) {
  ui::SetColorEnabled(true);
  auto r = NewRegion(out, Terminal(80, 24));
  auto l = NewList(r, "Go", Steps({{"a", "A"}}), clock.Fn());
  l->Done("a", "d");
  const auto frame = l->Frame();
  EXPECT_EQ(frame[0], ui::Colored(ui::Success, "+") + " " + ui::BoldColored(ui::Strong, "Go"));
  // Glyph, label and detail are styled separately, with the spaces between them left unstyled.
  EXPECT_EQ(frame[1], "  " + ui::Colored(ui::Success, "+") + " " + ui::Colored(ui::Muted, "A") + "  " +
                          ui::Colored(ui::Dim, "d"));
  l->Finish();
  r->Close();
}

TEST_F(ListTest, PlainOutput) {
  ui::SetColorEnabled(false);
  auto r = NewRegion(out, Pipe());
  auto l = NewList(r, "Title",
                   Steps({{"f", "Fetching servers"}, {"w", "W"}, {"v", "V"}, {"x", "X"}, {"s", "S"}, {"d", "D"}}),
                   clock.Fn());
  l->Start("f");
  l->Done("f", "3 servers");
  l->Start("w");
  l->Warn("w", "");
  l->Start("v");
  l->Warn("v", "slow");
  l->Start("x");
  l->Fail("x", "detail is not printed");
  l->Start("s");
  l->Settle("s", StateSkip, "");
  l->Start("d");
  l->Settle("d", StateDetail, "plain outcome");
  // An unknown key adds nothing to the output.
  l->Start("nope");
  l->Log("");  // dropped
  l->Log("logged");
  l->Finish();
  // A plain region never stores live lines, so closing it adds nothing after "logged".
  r->CloseAndCommit();
  EXPECT_EQ(out->All(),
            "Title\n"
            "Fetching servers... OK (3 servers)\n"
            "W... warning\n"
            "V... slow\n"
            "X... failed\n"
            "S... skipped\n"
            "D... plain outcome\n"
            "logged\n");
}

TEST_F(ListTest, AnimationRepaintsOnlyWhileAStepRuns) {
  auto r = NewRegion(out, Terminal(80, 24, true));
  auto l = NewList(r, "T", Steps({{"a", "A"}}));  // the real clock
  // Long enough for at least three 80 ms ticks, so the single write counted next is the frame
  // drawn at construction.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(out->Count(), 1u);  // nothing runs: no repaint
  l->Start("a");
  while (out->Count() < 4) std::this_thread::sleep_for(10ms);
  l->Done("a", "");
  l->Finish();
  const size_t n = out->Count();
  // Spans two tick intervals, enough for a ticker still running to show itself.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(out->Count(), n);  // the animation has ended
  r->CloseAndCommit();
}

TEST(RunTest, OutcomesOnAPipe) {
  ui::SetColorEnabled(false);
  struct Case {
    TaskFunc task;
    std::string want;
    bool fails;
  } cases[] = {
      {[]() -> core::Result<TaskOutcome> {
         return TaskOutcome{StateWarn, "unavailable"};
       },
       "Measuring... unavailable\n", false},
      {[]() -> core::Result<TaskOutcome> { return std::unexpected(core::Error("no route")); }, "Measuring... failed\n",
       true},
      {[]() -> core::Result<TaskOutcome> {
         // A task cannot leave its step running: this state is settled as done, hence the "OK
         // (42)".
         return TaskOutcome{StateRunning, "42"};
       },
       "Measuring... OK (42)\n", false},
      {Task([]() -> core::Result<std::string> { return "3 servers"; }), "Measuring... OK (3 servers)\n", false},
      {Task([]() -> core::Result<std::string> { return std::unexpected(core::Error("down")); }),
       "Measuring... failed\n", true},
  };
  for (auto& c : cases) {
    auto rec = std::make_shared<Recorder>();
    // Qualified because googletest's Test base class has a member named Run that would hide the
    // function.
    auto st = live::Run(rec, Pipe(), "Measuring", c.task);
    EXPECT_EQ(rec->All(), c.want);
    EXPECT_EQ(st.has_value(), !c.fails);
  }
}

TEST(RunTest, LeavesTheSettledLineOnATerminal) {
  ui::SetColorEnabled(false);
  auto rec = std::make_shared<Recorder>();
  auto st = live::Run(rec, Terminal(80, 24), "Fetching servers",
                      []() -> core::Result<TaskOutcome> { return std::unexpected(core::Error("connection refused")); });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "connection refused");
  // The kept row and the cursor-show sequence arrive in one write, so the last write alone proves
  // both.
  EXPECT_TRUE(rec->Last().ends_with("  x Fetching servers  connection refused\r\n\033[?25h")) << rec->Last();
}

}  // namespace
}  // namespace veltra::live
