/*
 * Starts one program on the given descriptors and blocks until it has ended. Arguments, descriptor
 * moves and signal settings are prepared first, passed to posix_spawnp in one call and freed right
 * after; the wait status then becomes success or a worded error.
 */
#include "platform/loop/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace veltra::platform::loop {

Status RunOnTerminal(const std::vector<std::string>& argv, int in_fd, int out_fd) {
  if (argv.empty()) return std::unexpected(Error{"start: no program given"});
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn; the list must end in a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in_fd, 0);
  posix_spawn_file_actions_adddup2(&files, out_fd, 1);
  posix_spawn_file_actions_adddup2(&files, out_fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals stay ignored across exec: a child must start with the
  // defaults whatever the UI had set.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGCONT,
                SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, s);
  }
  // A blocked-signal mask also survives exec, hence the explicit empty one.
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &files, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (rc != 0) return std::unexpected(Error{"start " + argv[0] + ": " + std::strerror(rc)});

  int status = 0;
  // A handled signal can interrupt the wait while the child still runs; waiting again keeps it
  // from being left unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(Error{"wait for " + argv[0] + ": " + std::strerror(errno)});
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return std::unexpected(Error{"exit status " + std::to_string(WEXITSTATUS(status))});
  }
  return std::unexpected(Error{"killed by signal " + std::to_string(WTERMSIG(status))});
}

}  // namespace veltra::platform::loop
