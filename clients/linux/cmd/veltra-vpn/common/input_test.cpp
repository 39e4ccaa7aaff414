/*
 * Checks the prompts and the line reader over pipes filled in advance, so no terminal is needed.
 * Most cases run in-process. The fatal one needs two tests: PromptAtEndOfInputIsFatal forks and
 * executes this same binary with a filter that picks InputChild, then judges its output and exit
 * status.
 */
#include "veltra-vpn/common/input.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/support.h"
#include "ui/color.h"
#include "veltra-vpn/common/input_testing.h"

namespace veltra::cmd {
namespace {

TEST(InputTest, LinesTypedAheadAreKeptForTheNextReader) {
  // The reader hands out " second " as it stands and promptFrom trims it; both take from one
  // buffer, so mixing them loses no line.
  PipeInput in("first\n  second  \n\nlast without newline");
  EXPECT_EQ(in.reader().ReadLine(), "first");
  EXPECT_EQ(promptFrom(in.reader(), "? "), "second");
  EXPECT_EQ(in.reader().ReadLine(), "");
  EXPECT_EQ(promptFrom(in.reader(), "? "), "last without newline");
  EXPECT_EQ(in.reader().ReadLine(), std::nullopt);
}

TEST(InputTest, LongLinesCrossTheBuffer) {
  // At 10000 bytes the line exceeds the reader's 4096-byte buffer and has to be joined from at
  // least three reads.
  const std::string long_line(10000, 'x');
  PipeInput in(long_line + "\nnext\n");
  EXPECT_EQ(in.reader().ReadLine(), long_line);
  EXPECT_EQ(in.reader().ReadLine(), "next");
}

TEST(InputTest, ConfirmAcceptsOnlyYesInAnyCase) {
  struct Case {
    const char* typed;
    bool want;
  } cases[] = {{"y", true},  {"Y", true},   {"yes", true}, {"YeS", true},   {"  yes \t", true},
               {"n", false}, {"no", false}, {"", false},   {"yess", false}, {"ye", false}};
  for (const auto& c : cases) {
    PipeInput in(std::string(c.typed) + "\n");
    EXPECT_EQ(confirmFrom(in.reader(), "Go on? "), c.want) << c.typed;
  }
}

// Input that ends before an answer is fatal. fatal writes to the standard
// error the process started with, so the check runs this test program again
// with its descriptors pointed at pipes from the start.
TEST(InputChild, PromptAtEndOfInput) {
  // In a normal run the variable is unset and the test skips itself.
  if (std::getenv("VELTRA_INPUT_CHILD") == nullptr)
    GTEST_SKIP() << "runs only as the child of PromptAtEndOfInputIsFatal";
  ui::SetColorEnabled(false);
  PipeInput in("");
  promptFrom(in.reader(), "Server: ");
  ADD_FAILURE() << "prompt returned at end of input";
}

TEST(InputTest, PromptAtEndOfInputIsFatal) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    setenv("VELTRA_INPUT_CHILD", "1", 1);
    execl("/proc/self/exe", "input_test", "--gtest_filter=InputChild.PromptAtEndOfInput", nullptr);
    // Reached only when execl fails; 127 cannot be mistaken for the expected status 1.
    _exit(127);
  }
  // The pipes report end of input only when every write end is closed, the parent's copies
  // included.
  close(out[1]);
  close(err[1]);
  auto slurp = [](int fd) {
    std::string s = testing::ReadAllFd(fd);
    close(fd);
    return s;
  };
  const std::string got_out = slurp(out[0]);
  const std::string got_err = slurp(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The line feed after the question is the one promptFrom adds when input ends.
  EXPECT_NE(got_out.find("Server: \n"), std::string::npos) << got_out;
  EXPECT_NE(got_err.find("Error: Input ended before the command finished.\n"), std::string::npos) << got_err;
}

}  // namespace
}  // namespace veltra::cmd
