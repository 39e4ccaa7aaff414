// The terminal UI's speed as a user sees it: the built program run as an
// ordinary user (nobody) without the network (a network namespace of its
// own with nothing in it) and with a private /run.
// - BM_FirstFrame: from starting the program on a pseudo-terminal of 80x24
//   to the whole first frame written (the footer's hints, its last line).
//   The terminal answers the background-colour query as a real one does.
// - BM_KeyToScreen: in tmux at rest, from the key "?" (the help screen,
//   opened and closed in turn) to tmux receiving the redrawn screen. The
//   key is sent and the pane's output read through one control-mode client
//   (tmux -C), so no tmux process is started per key.
// Each repetition is one sample; the median aggregate is the figure.
// Needs root for the namespaces.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "testing/support/invoking_user.h"
#include "testing/support/keyring_session.h"
#include "testing/support/support.h"
#include "veltra-vpn/first_frame_testing.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kFooter = "pane";  // the header's hints end with "←→ pane"

const passwd* Nobody() { return ::getpwnam("nobody"); }

// A home of nobody's with the program's settings folder, shared by all runs.
const fs::path& Home() {
  static TempDir dir;
  static const fs::path home = [] {
    const fs::path h = dir.path() / "home";
    fs::create_directories(h / ".config" / "veltra-vpn");
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(h / ".config" / "veltra-vpn", fs::perms::owner_all, fs::perm_options::replace);
    if (const passwd* pw = Nobody()) {
      for (const auto& p : {h, h / ".config", h / ".config" / "veltra-vpn"}) {
        (void)!::chown(p.c_str(), pw->pw_uid, pw->pw_gid);
      }
    }
    return h;
  }();
  return home;
}

// In a child: no network, a private /run, nobody's identity, the program.
[[noreturn]] void ExecOffline(const std::string& home) {
  const passwd* pw = Nobody();
  if (pw == nullptr || ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) ::_exit(126);
  (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  (void)::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755");
  const gid_t gid = pw->pw_gid;
  if (::setgroups(1, &gid) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(126);
  ::clearenv();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::execl(VELTRA_CLI_PATH, VELTRA_CLI_PATH, static_cast<char*>(nullptr));
  ::_exit(127);
}

void BM_FirstFrame(benchmark::State& state) {
  if (::geteuid() != 0 || Nobody() == nullptr) {
    state.SkipWithError("needs root (for the namespaces) and the user nobody");
    return;
  }
  (void)Home();
  for (auto _ : state) {
    winsize ws{24, 80, 0, 0};
    int master = -1;
    const auto start = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
      state.SkipWithError("forkpty failed");
      return;
    }
    if (pid == 0) ExecOffline(Home().string());
    const bool framed = ReadFirstFrame(master, kFooter, start + 10s);
    const auto took = Clock::now() - start;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    if (!framed) {
      state.SkipWithError("no first frame within 10 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
}
BENCHMARK(BM_FirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

// A private tmux server with the program at rest in it, and one
// control-mode client on pipes: commands in, the pane's output out.
struct RestingApp {
  TempDir dir;
  std::string socket = (dir.path() / "tmux.sock").string();
  pid_t client = -1;
  int to = -1, from = -1;
  std::string error;

  RestingApp() {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "exec " + self + " --offline-child " + Home().string();
    if (Sh("tmux -S " + socket + " -f /dev/null new-session -d -s rest -x 80 -y 24 '" + cmd + "' && echo ok") !=
        "ok\n") {
      error = "tmux new-session failed";
      return;
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      error = "pipe failed";
      return;
    }
    client = ::fork();
    if (client == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execlp("tmux", "tmux", "-S", socket.c_str(), "-C", "attach", "-t", "rest", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to = in[1];
    from = out[0];
    // At rest: the first frame drawn and the start-up's fetches failed.
    if (!ReadUntil("Veltra VPN", 10s)) error = "the program did not draw";
    std::this_thread::sleep_for(2s);
    Drain();
  }
  ~RestingApp() {
    if (to >= 0) ::close(to);
    if (from >= 0) ::close(from);
    (void)Sh("tmux -S " + socket + " kill-server 2>/dev/null");
    if (client > 0) ::waitpid(client, nullptr, 0);
  }

  bool ReadUntil(std::string_view want, std::chrono::milliseconds limit) {
    std::string got;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(from, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
      // %output lines carry the pane's bytes; the text itself is kept.
      if (got.find(want) != std::string::npos) return true;
    }
    return false;
  }
  void Drain() {
    pollfd p{from, POLLIN, 0};
    char buf[65536];
    while (::poll(&p, 1, 0) > 0 && ::read(from, buf, sizeof buf) > 0) {
    }
  }
  bool Send(std::string_view command) {
    const std::string line = std::string(command) + "\n";
    return ::write(to, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
};

void BM_KeyToScreen(benchmark::State& state) {
  if (::geteuid() != 0 || Nobody() == nullptr) {
    state.SkipWithError("needs root (for the namespaces) and the user nobody");
    return;
  }
  static RestingApp app;
  if (!app.error.empty()) {
    state.SkipWithError(app.error.c_str());
    return;
  }
  static bool help = false;
  for (auto _ : state) {
    // The help screen's "command palette" row, or the Home pane's heading.
    const std::string_view want = help ? "Connection" : "command palette";
    app.Drain();
    const auto start = Clock::now();
    if (!app.Send("send-keys -t rest -l '?'")) {
      state.SkipWithError("the control client is gone");
      return;
    }
    const bool seen = app.ReadUntil(want, 10s);
    const auto took = Clock::now() - start;
    if (!seen) {
      state.SkipWithError("the screen did not change within 10 s");
      return;
    }
    help = !help;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    state.PauseTiming();
    std::this_thread::sleep_for(50ms);  // at rest again before the next key
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeyToScreen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(50)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace veltra::testing

// The benchmark program is also the program's launcher in tmux: with
// --offline-child it becomes the offline program as nobody.
int main(int argc, char** argv) {
  veltra::testing::ForgetInvokingUser();
  if (argc == 3 && std::string_view(argv[1]) == "--offline-child") veltra::testing::ExecOffline(argv[2]);
  veltra::testing::JoinOwnKeyringSession();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
