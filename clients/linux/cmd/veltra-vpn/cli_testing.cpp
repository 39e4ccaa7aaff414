#include "veltra-vpn/cli_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace veltra::cmd::clitest {

void IsolateFromTheHost() {
  if (geteuid() != 0) return;
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(125);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(125);
  if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) _exit(125);
  if (mount("tmpfs", "/sys/fs/cgroup", "tmpfs", 0, "mode=0755") != 0) _exit(125);
}

namespace {

[[noreturn]] void ExecChild(const CliRun& run) {
  IsolateFromTheHost();
  if (run.gid != static_cast<gid_t>(-1) && setgid(run.gid) != 0) _exit(126);
  if (run.uid != static_cast<uid_t>(-1) && setuid(run.uid) != 0) _exit(126);
  std::vector<std::string> argv{run.program.empty() ? std::string(VELTRA_CLI_PATH) : run.program};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<std::string> envs;
  bool have_path = false;
  for (const auto& [k, v] : run.env) {
    envs.push_back(k + "=" + v);
    if (k == "PATH") have_path = true;
  }
  if (!have_path) envs.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : envs) e.push_back(s.data());
  e.push_back(nullptr);
  execve(a[0], a.data(), e.data());
  _exit(127);
}

void Finish(pid_t pid, CliResult& r) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
}

}  // namespace

CliResult RunCli(const CliRun& run) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!run.stdout_path.empty()) {
      const int fd = open(run.stdout_path.c_str(), O_WRONLY);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    }
    ExecChild(run);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Small inputs fit the pipe; write them all, then end the input.
  signal(SIGPIPE, SIG_IGN);
  if (!run.stdin_data.empty()) (void)!write(in[1], run.stdin_data.data(), run.stdin_data.size());
  close(in[1]);
  CliResult r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  // Until both pipes close: a busy machine may keep a child quiet for a
  // long while, and the test's own time limit bounds a hang.
  while (open_fds > 0) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  Finish(pid, r);
  return r;
}

CliResult RunCliOnTerminal(const CliRun& run, const std::function<void(pid_t, const WaitFor&, const Type&)>& drive) {
  int master = -1;
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 24;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) std::abort();
  if (pid == 0) ExecChild(run);
  CliResult r;
  // One read of the terminal within `timeout_ms`; false when nothing came.
  // The terminal ends once nothing holds its other side any more (the
  // child and whatever it started are gone): poll then reports a hang-up
  // at once and every read fails, so waiting on is pointless and polling
  // again would spin.
  bool ended = false;
  auto read_some = [&](int timeout_ms) {
    pollfd p{master, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
      ended = true;
      return false;
    }
    r.out.append(buf, static_cast<size_t>(n));
    return true;
  };
  WaitFor wait_for = [&](const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + run.wait_limit;
    while (!ended && r.out.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      (void)read_some(100);
    }
    return r.out;
  };
  Type type = [&](const std::string& keys) { (void)!write(master, keys.data(), keys.size()); };
  drive(pid, wait_for, type);
  // Drain until the terminal ends, however slow the child is to get there;
  // a minute without a byte ends it too.
  while (!ended && read_some(60000)) {
  }
  close(master);
  Finish(pid, r);
  return r;
}

}  // namespace veltra::cmd::clitest
