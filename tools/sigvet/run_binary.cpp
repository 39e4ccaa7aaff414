/*
 * Starts a child with standard input from /dev/null and its two outputs in temporary files, waits
 * for it to end, and only then reads the files back.
 */
#include "tools/sigvet/run_binary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace veltra::sigvet::testing {
namespace {

// An unnamed temporary file: the output goes to files rather than pipes so
// a chatty child can never block on a full pipe while we wait for it.
int TempFd() {
  char name[] = "/tmp/sigvet-run-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) std::abort();
  ::unlink(name);
  // The name is already unlinked, so the file vanishes once the last descriptor on it is closed.
  return fd;
}

// Takes over `fd` and closes it. The rewind is needed because the child's duplicated descriptors
// share its offset, which their writes moved to the end.
std::string Slurp(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv) {
  const int out_fd = TempFd();
  const int err_fd = TempFd();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  RunResult r;
  // If the spawn fails, the status stays -1 and both outputs are read back empty.
  if (rc == 0) {
    int wstatus = 0;
    pid_t w;
    do {
      w = ::waitpid(pid, &wstatus, 0);
    } while (w < 0 && errno == EINTR);
    // A child killed by a signal also keeps -1.
    if (w == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  }
  r.out = Slurp(out_fd);
  r.err = Slurp(err_fd);
  return r;
}

}  // namespace veltra::sigvet::testing
