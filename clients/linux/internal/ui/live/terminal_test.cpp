// The checklist in real terminals: a private tmux server drives the demo
// program, and a plain run goes through pipes.
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "core/process.h"
#include "testing/support/support.h"
#include "testing/support/tmux.h"

namespace veltra::live {
namespace {

using namespace std::chrono_literals;
using veltra::testing::RowsWith;
using veltra::testing::Tmux;

const std::vector<std::string> kLabels = {"Generating keys", "ML-KEM key", "Authorizing", "Opening PSK",
                                          "Building config", "Tunnel up",  "DNS blocking"};

// Runs the demo in a fixed-size pane that stays open after it ends.
void StartDemo(Tmux& t, const std::string& mode, int width, int height) {
  const std::string cmd = "trap 'echo [trap]' INT; env TERM=screen LANG=C.UTF-8 '" + std::string(LIVE_DEMO) + "' " +
                          mode + "; echo \"[exit $?]\"; sleep 120";
  auto st = t.Start("demo", cmd, width, height);
  ASSERT_TRUE(st) << st.error().Message();
}

std::string Dump(const std::vector<std::string>& screen) { return veltra::testing::DumpScreen(screen); }

// Every label once: no frame was left behind and none went missing.
void ExpectEachLabelOnce(const std::vector<std::string>& screen) {
  for (const auto& l : kLabels) EXPECT_EQ(RowsWith(screen, l).size(), 1u) << l << "\n" << Dump(screen);
}

TEST(TerminalTest, ChecklistRunsToTheEnd) {
  VELTRA_REQUIRE_TOOL("tmux");
  Tmux t;
  StartDemo(t, "run", 60, 20);
  ASSERT_TRUE(t.WaitFor("[exit 0]")) << Dump(t.Screen());
  const auto screen = t.Screen();
  ExpectEachLabelOnce(screen);
  ASSERT_EQ(RowsWith(screen, "note: the server list is cached").size(), 1u) << Dump(screen);
  ASSERT_EQ(RowsWith(screen, "Warning: slow answer from the API").size(), 1u);
  // Captured output landed above the steps still live at that moment.
  EXPECT_LT(RowsWith(screen, "note: the server list")[0], RowsWith(screen, "Tunnel up")[0]);
  EXPECT_LT(RowsWith(screen, "Tunnel up")[0], RowsWith(screen, "finished")[0]);
  EXPECT_EQ(RowsWith(screen, "\u2713 Connecting to demo").size(), 1u) << Dump(screen);
  EXPECT_EQ(RowsWith(screen, "\u2713 Generating keys").size(), 1u);
  EXPECT_EQ(RowsWith(screen, "! DNS blocking").size(), 1u);
  for (const auto& row : screen) EXPECT_EQ(row.find("\u280B"), std::string::npos) << row;  // no spinner left
  EXPECT_TRUE(t.CursorVisible());
}

TEST(TerminalTest, InterruptLeavesTheChecklistAndTheCursor) {
  VELTRA_REQUIRE_TOOL("tmux");
  Tmux t;
  StartDemo(t, "hold", 40, 8);  // too low for the whole list: the block is cut
  // "Tunnel up" shows as a pending step before it runs; the step before it
  // settling is what marks the hold.
  ASSERT_TRUE(t.WaitFor("\u2713 Building config")) << Dump(t.Screen());
  EXPECT_FALSE(t.CursorVisible());
  ASSERT_TRUE(t.SendKeys({"C-c"}));
  ASSERT_TRUE(t.WaitFor("[exit 130]")) << Dump(t.Screen());
  const auto screen = t.Screen();
  ExpectEachLabelOnce(screen);
  EXPECT_EQ(RowsWith(screen, "\u2713 Building config").size(), 1u) << Dump(screen);
  EXPECT_TRUE(t.CursorVisible());
}

TEST(TerminalTest, FatalErrorKeepsCapturedOutputAboveTheChecklist) {
  VELTRA_REQUIRE_TOOL("tmux");
  Tmux t;
  StartDemo(t, "fatal", 60, 20);
  ASSERT_TRUE(t.WaitFor("[exit 1]")) << Dump(t.Screen());
  const auto screen = t.Screen();
  const auto warning = RowsWith(screen, "Warning: captured before the error");
  const auto running = RowsWith(screen, "Opening PSK");
  const auto error = RowsWith(screen, "Error: demo failure");
  ASSERT_EQ(warning.size(), 1u) << Dump(screen);
  ASSERT_EQ(running.size(), 1u) << Dump(screen);
  ASSERT_EQ(error.size(), 1u) << Dump(screen);
  EXPECT_LT(warning[0], running[0]);
  EXPECT_LT(running[0], error[0]);
  EXPECT_EQ(RowsWith(screen, "\u2713 Authorizing").size(), 1u) << Dump(screen);
  EXPECT_TRUE(t.CursorVisible());
}

// Not a terminal: one plain line per step, captured output on the real
// standard output, the error alone on the real standard error.
TEST(TerminalTest, FatalErrorOnPipes) {
  core::RunOptions opts;
  opts.env = std::vector<std::string>{"TERM=dumb", "PATH=/usr/bin:/bin"};
  auto r = core::Run({LIVE_DEMO, "fatal"}, opts);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->exit_code, 1);
  // Captured lines arrive through the capture's reader, so where they fall
  // between the step texts varies; that they all arrive does not.
  for (const char* part : {"Connecting to demo\n", "Generating keys... ", "OK (step 1)\n", "ML-KEM key... ",
                           "OK (step 2)\n", "Authorizing... ", "OK (step 3)\n", "note: the server list is cached\n",
                           "Warning: captured before the error\n", "Opening PSK... "}) {
    EXPECT_NE(r->out.find(part), std::string::npos) << part << "\n" << r->out;
  }
  EXPECT_EQ(r->out.find("Error"), std::string::npos);
  EXPECT_EQ(r->err, "Error: demo failure\n");
}

}  // namespace
}  // namespace veltra::live
