// The terminal UI's first seconds as a signed-in user meets them: the built
// program run as an ordinary user (nobody) on a pseudo-terminal of 80x24,
// against the local test service and its servers. Every run goes the same
// way: a network namespace of the benchmark's own in which api.veltra.test
// is the service, a private /run, nobody's identity, a fresh environment
// with HOME holding the tokens nobody sealed. The program trusts a whole
// bundle, the system's roots and the test CA, in place of the test CA file
// it was built with, so its first connection parses as many roots as a
// build without a CA file parses from the system's bundle.
// - BM_FirstFrameBesideLess: pairs of runs through that one launch path, the
//   program to its whole first frame (the header's hints, its last line)
//   and less to its first screen of a short file; the program's own share
//   is the difference, pair by pair. Each repetition is one pair; the
//   median aggregate is the figure.
// - BM_ResidentMemory: the program's peak resident memory within its first
//   ten seconds (the kernel's high-water mark) and its resident memory at
//   rest, ten seconds after start, when the start-up's fetches and the
//   latency sweep are over.
// Needs root for the namespaces.
#include <fcntl.h>
#include <grp.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include "config/tokens.h"
#include "testing/service/service_netns.h"
#include "testing/support/support.h"
#include "veltra-vpn/first_frame_testing.h"
#include "veltra/build_settings.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kNsPrefix = "vlt-tuistart-";
constexpr std::string_view kAppDrawn = "pane";  // the header's hints end with "←→ pane"
constexpr std::string_view kLessDrawn = "(END)";

const passwd* Nobody() { return ::getpwnam("nobody"); }

// Becomes nobody, in a keyring session of its own: the token key of
// nobody's processes is then the machine-id one, and nothing is kept in
// any keyring.
bool BecomeNobody(const passwd& pw) {
  const gid_t gid = pw.pw_gid;
  if (::setgroups(1, &gid) != 0 || ::setgid(pw.pw_gid) != 0 || ::setuid(pw.pw_uid) != 0) return false;
  (void)::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
  return true;
}

// The namespace with the service, and the home with the tokens. Removed
// when the program ends, also after a run that stopped half-way.
struct Stage {
  ServiceNetns net{kNsPrefix};
  TempDir dir;
  fs::path home;
  fs::path page;   // what less shows
  fs::path roots;  // the bundle bound over the CA file built in
  std::string ca_file;
  std::string error;

  Stage() {
    if (!net.ok()) {
      error = net.error();
      return;
    }
    const passwd* pw = Nobody();
    if (pw == nullptr) {
      error = "no user nobody";
      return;
    }
    home = dir.path() / "home";
    fs::create_directories(home / ".config" / "veltra-vpn");
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(home / ".config" / "veltra-vpn", fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& p : {home, home / ".config", home / ".config" / "veltra-vpn"}) {
      (void)!::chown(p.c_str(), pw->pw_uid, pw->pw_gid);
    }
    // Sealed by nobody, so that nobody's program opens them.
    const pid_t saver = ::fork();
    if (saver == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::_exit(BecomeNobody(*pw) && config::SaveTokens({"at-bench", "rt-bench"}) ? 0 : 1);
    }
    int status = 0;
    if (saver < 0 || ::waitpid(saver, &status, 0) != saver || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      error = "cannot save the tokens as nobody";
      return;
    }
    roots = dir.path() / "roots.pem";
    ca_file = std::string(settings::kApiCaFile);
    std::ofstream(roots) << ReadFile(X509_get_default_cert_file()) << ReadFile(pki::kCaFile);
    page = dir.path() / "page.txt";
    std::ofstream out(page);
    for (int i = 1; i <= 10; ++i) out << "line " << i << "\n";
  }
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

// In the child of forkpty: into the namespace, a mount namespace of its own
// with the namespace's hosts file and a private /run, a fresh environment,
// then the program. Only system calls between fork and exec.
[[noreturn]] void Exec(const Stage& s, const char* const argv[]) {
  const std::string netns = "/run/netns/" + s.net.name();
  const std::string hosts = s.net.etc() + "/hosts";
  const int fd = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0 || ::unshare(CLONE_NEWNS) != 0) ::_exit(126);
  (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) ::_exit(126);
  if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) ::_exit(126);
  if (!s.ca_file.empty() && ::mount(s.roots.c_str(), s.ca_file.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(126);
  const passwd* pw = Nobody();
  if (pw == nullptr || !BecomeNobody(*pw)) ::_exit(126);
  ::clearenv();
  ::setenv("HOME", s.home.c_str(), 1);
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("LESSHISTFILE", "-", 1);
  ::execv(argv[0], const_cast<char* const*>(argv));
  ::_exit(127);
}

// A program started on a new pseudo-terminal of 80x24 through the launch
// path above, read until `drawn` follows the switch to the alternate
// screen.
struct Launch {
  pid_t pid = -1;
  int master = -1;
  Clock::duration took{};
  bool drawn = false;

  Launch(const Stage& s, const char* const argv[], std::string_view drawn_text) {
    winsize ws{24, 80, 0, 0};
    const auto start = Clock::now();
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return;
    if (pid == 0) Exec(s, argv);
    drawn = ReadFirstFrame(master, drawn_text, start + 10s);
    took = Clock::now() - start;
  }
  ~Launch() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  // Keeps the terminal's output flowing, so the program never blocks on a
  // full pseudo-terminal while it is watched.
  void Drain(Clock::duration for_how_long) const {
    const auto end = Clock::now() + for_how_long;
    while (Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[65536];
      if (::read(master, buf, sizeof buf) <= 0) std::this_thread::sleep_for(20ms);
    }
  }
};

// A figure of /proc/PID/status in KiB ("VmHWM", "VmRSS"), or -1.
long StatusKiB(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

bool Ready(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root (for the namespaces)");
    return false;
  }
  if (const std::string why = TestService::Unavailable(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return false;
  }
  if (!TheStage().error.empty()) {
    state.SkipWithError(TheStage().error.c_str());
    return false;
  }
  return true;
}

void BM_FirstFrameBesideLess(benchmark::State& state) {
  if (!Ready(state)) return;
  const Stage& s = TheStage();
  const char* const app[] = {VELTRA_CLI_PATH, nullptr};
  const std::string page = s.page.string();
  const char* const less[] = {"/usr/bin/less", page.c_str(), nullptr};
  for (auto _ : state) {
    double app_ms = 0, less_ms = 0;
    {
      Launch l(s, less, kLessDrawn);
      if (!l.drawn) return state.SkipWithError("less drew no screen within 10 s");
      less_ms = std::chrono::duration<double, std::milli>(l.took).count();
    }
    {
      Launch a(s, app, kAppDrawn);
      if (!a.drawn) return state.SkipWithError("no first frame within 10 s");
      app_ms = std::chrono::duration<double, std::milli>(a.took).count();
    }
    state.SetIterationTime((app_ms - less_ms) / 1000);
    state.counters["app_ms"] = app_ms;
    state.counters["less_ms"] = less_ms;
    state.counters["own_ms"] = app_ms - less_ms;
  }
}
BENCHMARK(BM_FirstFrameBesideLess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void BM_ResidentMemory(benchmark::State& state) {
  if (!Ready(state)) return;
  const char* const app[] = {VELTRA_CLI_PATH, nullptr};
  for (auto _ : state) {
    const auto start = Clock::now();
    Launch a(TheStage(), app, kAppDrawn);
    if (!a.drawn) return state.SkipWithError("no first frame within 10 s");
    a.Drain(10s - (Clock::now() - start));
    state.counters["peak_10s_KiB"] = static_cast<double>(StatusKiB(a.pid, "VmHWM"));
    state.counters["rest_KiB"] = static_cast<double>(StatusKiB(a.pid, "VmRSS"));
  }
}
BENCHMARK(BM_ResidentMemory)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace veltra::testing
