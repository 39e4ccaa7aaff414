#include "veltra-vpn/common/fatal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace veltra::cmd {
namespace {

// The end action (the API client's Close in the program) runs on the way
// out, and the exit status stays the command's.
TEST(ExitProcess, RunsTheEndActionAndKeepsTheStatus) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    setProcessEnd([fd = p[1]] { (void)!write(fd, "e", 1); });
    exitProcess(3);
  }
  close(p[1]);
  char c = 0;
  EXPECT_EQ(read(p[0], &c, 1), 1);
  EXPECT_EQ(c, 'e');
  close(p[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace veltra::cmd
