// The terminal UI's speed as a user sees it, on the built program without
// the network (a network namespace of its own with nothing in it):
// - BM_FirstFrame: from starting the program on a pseudo-terminal of 80x24
//   to the whole first frame written (the footer's hints, its last line).
//   The terminal answers the background-colour query as a real one would.
// - BM_KeyToScreen: in tmux, from typing "?" (the help screen, in turn
//   opened and closed) to the pane receiving the redrawn screen, read from
//   the pane's output as tmux forwards it (pipe-pane).
// Each repetition is one sample; the median aggregate is the figure.
// Needs root for the namespaces.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "testing/support/support.h"
#include "testing/support/tmux.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kFooter = "pane";  // the header's hints end with "←→ pane"

// A home with the program's settings folder, shared by every run.
const fs::path& Home() {
  static TempDir dir;
  static const fs::path home = [] {
    fs::create_directories(dir.path() / ".config" / "veltra-vpn");
    fs::permissions(dir.path() / ".config" / "veltra-vpn", fs::perms::owner_all, fs::perm_options::replace);
    return dir.path();
  }();
  return home;
}

// The child side: no network and a private /run, then the program.
[[noreturn]] void ExecOffline() {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) ::_exit(126);
  (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  (void)::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755");
  ::setenv("HOME", Home().c_str(), 1);
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::unsetenv("SUDO_USER");
  ::execl(VELTRA_CLI_PATH, VELTRA_CLI_PATH, static_cast<char*>(nullptr));
  ::_exit(127);
}

void BM_FirstFrame(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for a network namespace");
    return;
  }
  for (auto _ : state) {
    winsize ws{24, 80, 0, 0};
    int master = -1;
    const auto start = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
      state.SkipWithError("forkpty failed");
      return;
    }
    if (pid == 0) ExecOffline();
    std::string out;
    bool answered = false, framed = false;
    const auto deadline = start + 10s;
    while (!framed && Clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      if (!answered && out.find("\033[c") != std::string::npos) {
        constexpr std::string_view reply = "\033]11;rgb:1e1e/1e1e/2e2e\a\033[?62;22c";
        (void)!::write(master, reply.data(), reply.size());
        answered = true;
      }
      // The alternate screen is entered before the first frame.
      const size_t alt = out.find("\033[?1049h");
      framed = alt != std::string::npos && out.find(kFooter, alt) != std::string::npos;
    }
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

// The program at rest in tmux, its output copied to a file as it arrives.
struct RestingApp {
  Tmux tmux;
  TempDir dir;
  fs::path out = dir.path() / "pane.out";
  std::string error;

  RestingApp() {
    const std::string cmd =
        "exec unshare --net --mount sh -c 'mount --make-rprivate / && mount -t tmpfs -o "
        "mode=0755 tmpfs /run && exec env -u SUDO_USER HOME=" +
        Home().string() + " LANG=C.UTF-8 TERM=tmux-256color " VELTRA_CLI_PATH "'";
    if (auto st = tmux.Start("rest", cmd, 80, 24); !st) {
      error = st.error().Message();
      return;
    }
    if (!tmux.WaitFor("Veltra VPN")) {
      error = "the program did not start";
      return;
    }
    auto r = tmux.Cmd({"pipe-pane", "-o", "-t", "rest", "cat >> " + out.string()});
    if (!r || !r->Ok()) error = "tmux pipe-pane failed";
    // Let the start-up's fetches fail and the screen settle.
    std::this_thread::sleep_for(2s);
  }
  size_t Size() const {
    struct stat st {};
    return ::stat(out.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  }
  std::string From(size_t at) const { return ReadFile(out).substr(std::min(at, Size())); }
};

void BM_KeyToScreen(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for a network namespace");
    return;
  }
  static RestingApp app;
  if (!app.error.empty()) {
    state.SkipWithError(app.error.c_str());
    return;
  }
  static bool help = false;
  for (auto _ : state) {
    // The help screen's last key row, or the Home pane's heading.
    const std::string want = help ? "Connection" : "command palette";
    const size_t before = app.Size();
    const auto start = Clock::now();
    if (!app.tmux.SendKeys({"?"}, true)) {
      state.SkipWithError("tmux send-keys failed");
      return;
    }
    bool seen = false;
    while (!seen && Clock::now() < start + 10s) {
      if (app.Size() > before) seen = app.From(before).find(want) != std::string::npos;
      if (!seen) std::this_thread::sleep_for(100us);
    }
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
