#include "core/process.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/console.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/cells/sanitize.h"
#include "platform/cells/utf8.h"

extern char** environ;

namespace veltra::core {
namespace {

// Used when PATH is unset: the usual places, system directories included,
// since the helper tools live there.
constexpr std::string_view kDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool IsExecutableFile(const std::string& path, int& err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) {
    err = EACCES;
    return false;
  }
  return true;
}

}  // namespace

Result<std::string> LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    int err = 0;
    if (IsExecutableFile(name, err)) return name;
    return Fail(Errorf("exec: {}: {}", Quote(name), ErrnoText(err)));
  }
  if (!name.empty()) {
    const char* env = std::getenv("PATH");
    std::string_view path = env != nullptr ? std::string_view(env) : kDefaultPath;
    while (true) {
      size_t colon = path.find(':');
      std::string_view dir = path.substr(0, colon);
      // Relative entries (and the empty one, meaning ".") would make the
      // result depend on the working directory: skipped.
      if (dir.starts_with('/')) {
        std::string candidate = std::string(dir) + "/" + name;
        int err = 0;
        if (IsExecutableFile(candidate, err)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      path.remove_prefix(colon + 1);
    }
  }
  return Fail(Error::WrapAs(fmt::format("exec: {}: {}", Quote(name), kErrNotFound.text), kErrNotFound));
}

namespace {

// What the child reports through the CLOEXEC pipe when it fails before exec.
enum class Stage : int { kSession = 1, kDeathSignal, kCgroup, kStdio, kCredentials, kChdir, kExec };
struct ChildFailure {
  Stage stage;
  int err;
};

// Everything the child needs, prepared before fork: after fork the child
// may only make async-signal-safe calls (no allocation, no locks).
struct Plan {
  std::string path;
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::vector<std::string> env_store;
  std::vector<char*> envp;
  char* const* env = nullptr;
  std::string cgroup_procs;
  int src[3] = {-1, -1, -1};  // descriptors for 0, 1, 2; -1: inherit
  int report_fd = -1;
  const RunOptions* opts = nullptr;
  pid_t parent = 0;
};

void WriteFailure(int fd, Stage stage, int err) {
  ChildFailure f{stage, err};
  ssize_t n;
  do {
    n = ::write(fd, &f, sizeof f);
  } while (n < 0 && errno == EINTR);
}

[[noreturn]] void Die(int report_fd, Stage s) {
  WriteFailure(report_fd, s, errno);
  _exit(127);
}

[[noreturn]] void ChildMain(const Plan& p) {
  auto fail = [&](Stage s) { Die(p.report_fd, s); };
  const RunOptions& o = *p.opts;

  // Dispositions back to the defaults; signals stay blocked (as the parent
  // blocked them around fork) until just before exec.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
  }

  if (o.new_session) {
    if (::setsid() < 0) fail(Stage::kSession);
  } else if (!o.keep_process_group && ::setpgid(0, 0) < 0) {
    fail(Stage::kSession);
  }

  if (o.parent_death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, o.parent_death_signal) != 0) fail(Stage::kDeathSignal);
    // The parent may have died before the request took effect.
    if (::getppid() != p.parent) _exit(127);
  }

  if (!p.cgroup_procs.empty()) {
    int fd = ::open(p.cgroup_procs.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail(Stage::kCgroup);
    char digits[24];
    char* end = digits + sizeof digits;
    char* q = end;
    for (pid_t v = ::getpid(); v > 0; v /= 10) *--q = static_cast<char>('0' + v % 10);
    if (::write(fd, q, static_cast<size_t>(end - q)) != end - q) fail(Stage::kCgroup);
    ::close(fd);
  }

  // Move sources out of 0-2 first, so one dup2 cannot clobber another's source.
  int src[3] = {p.src[0], p.src[1], p.src[2]};
  for (int& s : src) {
    if (s >= 0 && s < 3 && (s = ::fcntl(s, F_DUPFD_CLOEXEC, 3)) < 0) fail(Stage::kStdio);
  }
  for (int i = 0; i < 3; ++i) {
    if (src[i] >= 0 && ::dup2(src[i], i) < 0) fail(Stage::kStdio);
  }

  if (o.uid || o.gid) {
    if (::setgroups(0, nullptr) != 0) fail(Stage::kCredentials);
    if (o.gid && ::setgid(*o.gid) != 0) fail(Stage::kCredentials);
    if (o.uid && ::setuid(*o.uid) != 0) fail(Stage::kCredentials);
  }

  if (!o.dir.empty() && ::chdir(o.dir.c_str()) != 0) fail(Stage::kChdir);

  // Nothing above 2 survives exec (the report pipe closes on exec too).
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    rlimit lim{};
    int max =
        ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 1 << 20 ? static_cast<int>(lim.rlim_cur) : 1 << 16;
    for (int fd = 3; fd < max; ++fd) {
      if (fd != p.report_fd) ::close(fd);
    }
  }

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(p.path.c_str(), p.argv.data(), p.env);
  Die(p.report_fd, Stage::kExec);
}

// A child's output made safe to print as it arrives (the sanitiser for
// outside text, line breaks kept); a UTF-8 sequence cut by a read boundary
// waits for the rest of it.
class SafeStream {
 public:
  std::string Feed(std::string_view piece) {
    held_.append(piece);
    const size_t ready = held_.size() - IncompleteTail(held_);
    std::string out =
        platform::cells::Sanitize(std::string_view(held_).substr(0, ready), platform::cells::Lines::kKeep);
    held_.erase(0, ready);
    return out;
  }
  std::string Flush() {
    std::string out = platform::cells::Sanitize(held_, platform::cells::Lines::kKeep);
    held_.clear();
    return out;
  }

 private:
  // How many bytes at the end start a sequence the piece cut short.
  static size_t IncompleteTail(std::string_view s) {
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      const auto c = static_cast<unsigned char>(s[s.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const size_t want = platform::cells::RuneLengthFromLead(c);
      return want > back ? back : 0;
    }
    return 0;
  }
  std::string held_;
};

struct Child {
  pid_t pid = -1;
  Fd pidfd;  // -1 when the kernel has no pidfd_open
  Fd in, out, err;
  // kConsole streams: what arrives goes to the console sinks, not the
  // result, made safe to print first (a child's bytes are not ours).
  bool out_console = false;
  bool err_console = false;
  bool own_group = true;  // the child leads a process group of its own
  SafeStream out_safe, err_safe;
};

Error StartError(const Plan& p, const ChildFailure& f) {
  std::string text = ErrnoText(f.err);
  switch (f.stage) {
    case Stage::kChdir:
      return Errorf("chdir {}: {}", p.opts->dir, text);
    case Stage::kCgroup:
      return Error::WrapAs(fmt::format("fork/exec {}: join cgroup {}: {}", p.path, p.cgroup_procs, text),
                           kErrJoinCgroup);
    case Stage::kCredentials:
      return Errorf("fork/exec {}: set user and group: {}", p.path, text);
    default:
      return Errorf("fork/exec {}: {}", p.path, text);
  }
}

Result<Child> Spawn(const std::vector<std::string>& argv, const RunOptions& opts) {
  if (argv.empty() || argv[0].empty()) return Fail(Error("exec: no command"));
  Plan p;
  p.opts = &opts;
  p.parent = ::getpid();
  if (argv[0].find('/') != std::string::npos) {
    p.path = argv[0];
  } else {
    auto found = LookPath(argv[0]);
    if (!found) return Fail(found.error());
    p.path = *found;
  }
  p.args = argv;
  for (auto& a : p.args) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  if (opts.env) {
    p.env_store = *opts.env;
    for (auto& e : p.env_store) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
    p.env = p.envp.data();
  } else {
    p.env = environ;
  }
  if (!opts.cgroup_dir.empty()) p.cgroup_procs = opts.cgroup_dir + "/cgroup.procs";

  auto make_pipe = [](Fd& read_end, Fd& write_end) -> Status {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(Errorf("pipe: {}", ErrnoText(errno)));
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
    return {};
  };
  auto dev_null = [](int flags, Fd& fd) -> Status {
    fd = Fd(::open("/dev/null", flags | O_CLOEXEC));
    if (!fd) return Fail(Errorf("open /dev/null: {}", ErrnoText(errno)));
    return {};
  };

  Child c;
  Fd child_in, child_out, child_err;
  Status st;
  if (opts.stdin_data) {
    st = make_pipe(child_in, c.in);
  } else if (opts.inherit_stdin) {
    st = {};
  } else {
    st = dev_null(O_RDONLY, child_in);
  }
  if (!st) return Fail(st.error());
  auto setup_output = [&](Output mode, Fd& parent_end, Fd& child_end) -> Status {
    if (mode == Output::kCapture || mode == Output::kConsole) return make_pipe(parent_end, child_end);
    if (mode == Output::kDiscard) return dev_null(O_WRONLY, child_end);
    return {};
  };
  // The source of descriptor 1 or 2 in the child: -1 inherits the parent's.
  auto output_source = [](Output mode, int fd, const Fd& child_end) {
    if (mode == Output::kInherit) return -1;
    if (mode == Output::kFd) return fd;
    return child_end.get();
  };
  if (st = setup_output(opts.stdout_mode, c.out, child_out); !st) return Fail(st.error());
  c.out_console = opts.stdout_mode == Output::kConsole;
  c.err_console = opts.combine_output ? c.out_console : opts.stderr_mode == Output::kConsole;
  if (!opts.combine_output) {
    if (st = setup_output(opts.stderr_mode, c.err, child_err); !st) return Fail(st.error());
  }
  Fd report_r, report_w;
  if (st = make_pipe(report_r, report_w); !st) return Fail(st.error());
  p.src[0] = opts.stdin_data || !opts.inherit_stdin ? child_in.get() : -1;
  p.src[1] = output_source(opts.stdout_mode, opts.stdout_fd, child_out);
  p.src[2] = opts.combine_output ? p.src[1] : output_source(opts.stderr_mode, opts.stderr_fd, child_err);
  if (opts.combine_output && opts.stdout_mode == Output::kInherit) p.src[2] = -1;
  if ((opts.stdout_mode == Output::kFd && opts.stdout_fd < 0) ||
      (!opts.combine_output && opts.stderr_mode == Output::kFd && opts.stderr_fd < 0)) {
    return Fail(Error("exec: output descriptor not set"));
  }
  p.report_fd = report_w.get();

  // Block every signal across fork so no handler of ours runs in the child
  // before it has reset the dispositions.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) ChildMain(p);
  int fork_err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return Fail(Errorf("fork/exec {}: {}", p.path, ErrnoText(fork_err)));
  c.pid = pid;
  c.own_group = !opts.keep_process_group || opts.new_session;
  // Also from here, so a kill never misses the group.
  if (!opts.new_session && c.own_group) ::setpgid(pid, pid);
  c.pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  report_w = Fd();
  child_in = Fd();
  child_out = Fd();
  child_err = Fd();
  ChildFailure failure{};
  size_t got = 0;
  while (got < sizeof failure) {
    ssize_t n = ::read(report_r.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == sizeof failure) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Fail(StartError(p, failure));
  }
  return c;
}

// One write of pending standard input. A reader that has gone away gives
// EPIPE; the SIGPIPE that comes with it is blocked in this thread and
// consumed, so it never reaches the process.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t r = ::write(fd, data, n);
  int err = errno;
  if (r < 0 && err == EPIPE) {
    timespec zero{};
    ::sigtimedwait(&pipe_set, nullptr, &zero);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

void KillGroup(const Child& c, bool reaped) {
  if (c.own_group) ::kill(-c.pid, SIGKILL);
  if (!reaped) ::kill(c.pid, SIGKILL);
}

// Feeds standard input, drains the output pipes and reaps the child, all in
// one poll loop so that neither side can block the other.
Result<RunResult> Communicate(Child c, const std::string* input, std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = Clock::now() + *timeout;
  size_t written = 0;
  if (c.in && (input == nullptr || input->empty())) c.in = Fd();
  if (c.in) ::fcntl(c.in.get(), F_SETFL, ::fcntl(c.in.get(), F_GETFL) | O_NONBLOCK);

  RunResult res;
  bool reaped = false;
  int status = 0;
  auto try_reap = [&] {
    if (reaped) return;
    pid_t r = ::waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) reaped = true;
  };

  while (c.in || c.out || c.err || !reaped) {
    pollfd fds[4];
    int n = 0;
    int in_i = -1, out_i = -1, err_i = -1, pid_i = -1;
    if (c.in) in_i = n, fds[n++] = {c.in.get(), POLLOUT, 0};
    if (c.out) out_i = n, fds[n++] = {c.out.get(), POLLIN, 0};
    if (c.err) err_i = n, fds[n++] = {c.err.get(), POLLIN, 0};
    if (!reaped && c.pidfd) pid_i = n, fds[n++] = {c.pidfd.get(), POLLIN, 0};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(std::min<int64_t>(left, 1 << 30)) : 0;
    }
    // Without a pidfd the exit is noticed by polling now and then.
    if (!reaped && !c.pidfd && (wait_ms < 0 || wait_ms > 20)) wait_ms = 20;
    int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0 && errno != EINTR) {
      KillGroup(c, reaped);
      int err = errno;
      if (!reaped) ::waitpid(c.pid, &status, 0);
      return Fail(Errorf("poll: {}", ErrnoText(err)));
    }
    if (ready > 0) {
      if (in_i >= 0 && fds[in_i].revents != 0) {
        ssize_t w = WriteNoSigpipe(c.in.get(), input->data() + written, input->size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input->size()) c.in = Fd();
      }
      auto drain = [&](int idx, Fd& fd, std::string& into, bool console, SafeStream& safe,
                       void (*forward)(std::string_view)) {
        if (idx < 0 || fds[idx].revents == 0) return;
        char buf[65536];
        ssize_t r = ::read(fd.get(), buf, sizeof buf);
        if (r > 0) {
          if (console) {
            if (std::string text = safe.Feed(std::string_view(buf, static_cast<size_t>(r))); !text.empty()) {
              forward(text);
            }
          } else {
            into.append(buf, static_cast<size_t>(r));
          }
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          if (console) {
            if (std::string rest = safe.Flush(); !rest.empty()) forward(rest);
          }
          fd = Fd();
        }
      };
      drain(out_i, c.out, res.out, c.out_console, c.out_safe, &Out);
      drain(err_i, c.err, res.err, c.err_console, c.err_safe, &Err);
      if (pid_i >= 0 && fds[pid_i].revents != 0) try_reap();
    }
    if (!c.pidfd) try_reap();
    if (deadline && Clock::now() >= *deadline && (c.in || c.out || c.err || !reaped)) {
      KillGroup(c, reaped);
      if (!reaped) {
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      return Fail(kErrTimeout);
    }
  }
  if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.term_signal = WTERMSIG(status);
  }
  return res;
}

std::string SignalName(int sig) {
  const char* s = ::strsignal(sig);
  std::string name = s != nullptr ? s : fmt::format("signal {}", sig);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

}  // namespace

Result<RunResult> Run(const std::vector<std::string>& argv, const RunOptions& opts) {
  auto child = Spawn(argv, opts);
  if (!child) return Fail(child.error());
  return Communicate(std::move(*child), opts.stdin_data ? &*opts.stdin_data : nullptr, opts.timeout);
}

Result<RunResult> RunChecked(const std::vector<std::string>& argv, const RunOptions& opts) {
  auto r = Run(argv, opts);
  if (!r || r->Ok()) return r;
  std::string text =
      r->term_signal != 0 ? "signal: " + SignalName(r->term_signal) : fmt::format("exit status {}", r->exit_code);
  std::string_view out = TrimSpace(r->out), err = TrimSpace(r->err);
  std::string output(out);
  if (!output.empty() && !err.empty()) output += '\n';
  output += err;
  if (!output.empty()) text += ": " + output;
  return Fail(Error::WithPayload(std::move(text), std::move(*r)));
}

Result<WatchedChild> StartWatched(const std::vector<std::string>& argv, const RunOptions& opts) {
  struct Launch {
    pid_t pid = -1;
    Fd pidfd;
  };
  // The child is forked by the thread that later reaps it: a parent-death
  // signal follows the forking thread, and this one lives exactly as long
  // as the child.
  auto started = std::make_shared<std::promise<Result<Launch>>>();
  auto ended = std::make_shared<std::promise<RunResult>>();
  WatchedChild w;
  w.done_ = ended->get_future().share();
  auto result = started->get_future();
  std::thread([argv, opts, started, ended] {
    auto child = Spawn(argv, opts);
    if (!child) {
      started->set_value(Fail(child.error()));
      return;
    }
    Launch l{child->pid, Fd()};
    if (child->pidfd) l.pidfd = Fd(::fcntl(child->pidfd.get(), F_DUPFD_CLOEXEC, 3));
    std::optional<std::string> input = opts.stdin_data;
    auto timeout = opts.timeout;
    started->set_value(std::move(l));
    auto r = Communicate(std::move(*child), input ? &*input : nullptr, timeout);
    ended->set_value(r ? std::move(*r) : RunResult{});
  }).detach();
  auto launched = result.get();
  if (!launched) return Fail(launched.error());
  w.pid_ = launched->pid;
  w.pidfd_ = std::make_shared<Fd>(std::move(launched->pidfd));
  return w;
}

Result<pid_t> Start(const std::vector<std::string>& argv, const RunOptions& opts) {
  auto w = StartWatched(argv, opts);
  if (!w) return Fail(w.error());
  return w->Pid();
}

bool WatchedChild::Done() const {
  return done_.valid() && done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool WatchedChild::WaitFor(std::chrono::milliseconds limit) const {
  return done_.valid() && done_.wait_for(limit) == std::future_status::ready;
}

RunResult WatchedChild::Wait() const { return done_.valid() ? done_.get() : RunResult{}; }

void WatchedChild::Signal(int sig) const {
  if (Done()) return;
  if (pidfd_ && *pidfd_) {
    // Fails with ESRCH once the child is reaped: never another process.
    (void)::syscall(SYS_pidfd_send_signal, pidfd_->get(), sig, nullptr, 0);
    return;
  }
  if (pid_ > 0) ::kill(pid_, sig);
}

}  // namespace veltra::core
