// connect from the program's start to the end of its checks, as root, each
// run in a forked child with a network namespace of the test's own (where
// the local test service answers as the account API), a private /run and a
// fresh HOME. What is asked: which runs start the token key's early
// derivation. The test's stand-in for that start ends the child with a
// status of its own, so a run that reaches it goes no further.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config/tokens.h"
#include "core/process.h"
#include "core/signals.h"
#include "testing/service/service_netns.h"
#include "testing/support/support.h"
#include "tunnel/binaries.h"
#include "tunnel/netns_testing.h"
#include "tunnel/public_status.h"
#include "veltra-vpn/connect/switch.h"
#include "veltra-vpn/dispatch.h"
#include "veltra-vpn/startup.h"

namespace veltra::cmd {
namespace {

namespace fs = std::filesystem;
using veltra::testing::ReadFile;

constexpr int kWarmUpStarted = 77;

// Points every copy of the test's standard output and error that the
// console took before main (descriptors 3 and up) at `fd`, and 1 and 2 too.
void redirectConsole(int fd) {
  struct stat out {};
  struct stat err {};
  (void)::fstat(1, &out);
  (void)::fstat(2, &err);
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    const int n = std::atoi(e.path().filename().c_str());
    struct stat st {};
    if (n < 3 || n == fd || ::fstat(n, &st) != 0) continue;
    const bool same =
        (st.st_dev == out.st_dev && st.st_ino == out.st_ino) || (st.st_dev == err.st_dev && st.st_ino == err.st_ino);
    if (same) ::dup2(fd, n);
  }
  ::dup2(fd, 1);
  ::dup2(fd, 2);
}

class ConnectChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TEST_SERVICE();
    for (const char* tool : {"ip", "wg-quick", "wg", "nft"}) VELTRA_REQUIRE_TOOL(tool);
    net_ = std::make_unique<veltra::testing::ServiceNetns>("vlt-ckwarm-");
    ASSERT_TRUE(net_->ok()) << net_->error();
    // A process whose name says veltra-vpn, which the switch takes for the
    // running owner.
    fs::copy_file("/bin/sleep", dir_.path() / "veltra-vpn-owner");
  }

  struct Run {
    int status = 0;
    std::string out;  // standard output and error together
  };

  // connect with `args` from the program's start, signed in unless
  // `signed_out`, the daily version check done an hour ago unless
  // `version_due`; `before` runs first in the child's private /run.
  Run Connect(const Args& args, bool signed_out, bool version_due, const std::function<void()>& before) {
    const fs::path home = dir_.path() / ("home" + std::to_string(++runs_));
    const fs::path conf = home / ".config" / "veltra-vpn";
    fs::create_directories(conf);
    fs::permissions(conf, fs::perms::owner_all, fs::perm_options::replace);
    if (!signed_out) veltra::testing::WriteFile(conf / "tokens.enc", std::string(64, 'x'));
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    veltra::testing::WriteFile(
        conf / "config.json",
        version_due ? "{}" : "{\"last_update_check\":" + std::to_string(now.count() - 3600) + "}");
    const fs::path log = dir_.path() / ("out" + std::to_string(runs_));
    const int status = veltra::testing::InChild([&]() -> int {
      if (!tunnel::testutil::enterNamedNetns(net_->name()).empty()) return 100;
      if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return 101;
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = ::open("/dev/null", O_RDONLY);
      if (fd < 0 || null < 0) return 102;
      redirectConsole(fd);
      ::dup2(null, 0);
      ::setenv("HOME", home.c_str(), 1);
      for (const char* v : {"SUDO_USER", "SUDO_UID", "DOAS_USER", "PKEXEC_UID", "VELTRA_TUI_HANDOFF"}) ::unsetenv(v);
      config::SetTokenKeyWarmUpForTesting([] { ::_exit(kWarmUpStarted); });
      SetSwitchPollIntervalForTesting(std::chrono::milliseconds(10));
      if (before) before();
      Args all = {"connect"};
      all.insert(all.end(), args.begin(), args.end());
      core::InstallSignalHub();  // as the program's main does first
      const auto services = startUp(all);
      dispatch(*services, all);
    });
    return {status, ReadFile(log)};
  }

  veltra::testing::TempDir dir_;
  std::unique_ptr<veltra::testing::ServiceNetns> net_;
  int runs_ = 0;
};

// Another process holds the connect lock (in the child's own /run).
int holdConnectLock() {
  fs::create_directories("/run/veltra-vpn");
  const int fd = ::open("/run/veltra-vpn/connect.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) std::abort();
  return fd;
}

// The stand-in owner, once it runs under its own name; it dies with the
// child that started it.
pid_t startOwner(const std::string& program) {
  int exec[2];
  if (::pipe2(exec, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execl(program.c_str(), "veltra-vpn-owner", "600", nullptr);
    ::_exit(127);
  }
  ::close(exec[1]);
  char c;
  while (::read(exec[0], &c, 1) < 0 && errno == EINTR) {
  }
  ::close(exec[0]);  // closed by the exec
  return pid;
}

// The token key's derivation costs 64 MiB of Argon2id: a connect starts it
// right after its sign-in check, so that it runs beside the dependency and
// version checks, and before anything asks for a server list. A connect
// that hands a switch to the running owner, or stops at its lock or its
// sign-in, starts none.
TEST_F(ConnectChecks, OnlyAConnectThatGoesOnStartsTheTokenKey) {
  const std::string owner = (dir_.path() / "veltra-vpn-owner").string();
  const fs::path empty_path = dir_.path() / "bin";
  fs::create_directories(empty_path);
  struct Case {
    const char* name;
    Args args;
    bool signed_out = false;
    bool version_due = false;
    std::function<void()> before;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"goes on to its road", {"de-ber-01"}, false, false, {}, kWarmUpStarted, ""},
      {"hands a switch to the running owner",
       {"de-ber-01"},
       false,
       false,
       [owner] {
         const int fd = holdConnectLock();
         const std::string text = std::to_string(startOwner(owner));
         if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
         tunnel::UpdatePublicStatus([](tunnel::PublicStatus& s) {
           s.interface = "veltravpn0";
           s.server_id = "de-ber-01";
         });
       },
       0,
       "Switching to de-ber-01... OK"},
      {"another connect holds the lock",
       {},
       false,
       false,
       [] { (void)holdConnectLock(); },
       1,
       "Error: another veltra-vpn connect is already managing the tunnel"},
      {"not signed in", {"de-ber-01"}, true, false, {}, 1, "Error: Not logged in."},
      {"a tool is missing",
       {"de-ber-01"},
       false,
       false,
       [empty_path] {
         for (const char* tool : {"wg-quick", "wg", "nft", "ip"}) {
           tunnel::SetProgramPathForTesting(tool, *core::LookPath(tool));
         }
         ::setenv("PATH", empty_path.c_str(), 1);
       },
       kWarmUpStarted,
       ""},
      {"this version is no longer supported", {"de-ber-01"}, false, true, {}, kWarmUpStarted, ""},
      {"an unknown flag", {"--fast"}, false, false, {}, kWarmUpStarted, ""},
      // Signed in for real: a server list asked for before the derivation
      // would reach the service.
      {"an exit server to look up",
       {"--exit-server", "de-fra-01"},
       false,
       false,
       [] {
         if (!config::SaveTokens({"at-checks", "rt-checks"})) std::abort();
       },
       kWarmUpStarted,
       ""},
  };
  ASSERT_TRUE(net_->service().Script({.method = "GET",
                                      .path = "/api/v1/version",
                                      .body = R"({"min_client_version":"9.0.0","latest_client_version":"9.0.0"})",
                                      .count = 0}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = Connect(c.args, c.signed_out, c.version_due, c.before);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_TRUE(net_->service().RequestsTo("/api/v1/servers").empty());
}

}  // namespace
}  // namespace veltra::cmd
