// scripts/demo.sh as a newcomer runs it, on the build under test: the
// script itself in tmux sets the rig up and opens the full-screen app as an
// ordinary user in the rig's client namespace; the user signs in through
// the app's form with the account the script printed and connects through
// the real sudo, whose rule exists only in the demo's mount namespace.
// Afterwards nothing of the demo is left on the host, however the app
// ended.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.h"
#include "core/text.h"
#include "testing/service/service_fixture.h"
#include "testing/support/support.h"
#include "testing/support/throwaway_user.h"
#include "testing/support/tmux.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr const char* kRigLock = "/run/lock/veltra-rig.lock";
// The user the script makes when root starts it without sudo.
constexpr const char* kMadeUser = "veltra-demo";
// The program as the demo's mount namespace has it, root's own copy.
constexpr const char* kProgram = "/run/veltra-demo/veltra-vpn";
constexpr const char* kQuitQuestion = "The VPN is connected and quitting takes the tunnel down. Disconnect and quit?";

const fs::path& DemoDir() {
  static const fs::path dir = fs::path(VELTRA_BINARY_DIR) / "demo";
  return dir;
}

core::RunResult Shell(const std::string& script) {
  auto r = core::Run({"sh", "-c", script}, {.combine_output = true, .timeout = milliseconds(60000)});
  return r ? *r : core::RunResult{.out = r.error().Message()};
}

// A pgrep pattern for `text` that does not match the shell running pgrep.
std::string Unmatched(const std::string& text) { return "[" + text.substr(0, 1) + "]" + text.substr(1); }

// What of the host the demo must leave as it found it: the sudoers files,
// the rig's configuration folders, the host's /run entries of the program
// and of wireguard-go.
std::string HostFiles() {
  return Shell(
             "ls -lA --time-style=+ /etc/sudoers /etc/sudoers.d; sha256sum /etc/sudoers /etc/sudoers.d/*; "
             "ls -d /etc/netns/vlt-cli /etc/netns/vlt-srv /run/vlt-cli-resolvconf /run/veltra-vpn "
             "/run/veltra-vpn.status /run/veltra-demo /run/veltra-demo-rig /var/run/wireguard/veltravpn0.sock "
             "/var/run/wireguard/vltsrv0.sock 2>/dev/null")
      .out;
}

class DemoE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TEST_SERVICE();
    for (const char* tool : {"tmux", "sudo", "visudo", "useradd", "userdel", "runuser", "setpriv", "keyctl", "flock",
                             "pgrep", "nsenter", "wg-quick", "wireguard-go", "nft", "unshare", "resolvconf"}) {
      VELTRA_REQUIRE_TOOL(tool);
    }
    // The demo uses the rig's names: the machine-wide rig lock is ours for
    // the whole run and the checks after it, and the script takes a lock
    // of its own in our folder.
    lock_fd_ = ::open(kRigLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_fd_, 0);
    ASSERT_EQ(::flock(lock_fd_, LOCK_EX), 0);
    // What a run that was killed left is not this one's doing.
    (void)Shell("RIG_DIR=/tmp/veltra-rig bash " VELTRA_SOURCE_DIR "/testing/rig/rig.sh down");
    before_ = HostFiles();
    fs::permissions(tmp_.path(), fs::perms(0755));
  }

  void TearDown() override {
    // A run the test left: the closed terminal hangs the script up, and
    // its clean-up runs.
    tmux_.reset();
    if (script_ > 0) (void)WaitUntil([&] { return ProcessGone(script_); }, 180s);
    EXPECT_TRUE(user_.Remove()) << user_.name();
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  // The script in tmux as `sudo bash scripts/demo.sh` runs it, on this
  // build; `env` goes in front of it ("SUDO_USER=name").
  void Start(const std::string& env = "") {
    const fs::path pid = tmp_.path() / "script.pid";
    fs::remove(pid);
    const std::string cmd = "cd " VELTRA_SOURCE_DIR
                            " && env -u SUDO_USER -u SUDO_UID -u SUDO_GID TERM=tmux-256color LANG=C.UTF-8 "
                            "VELTRA_DEMO_BUILD=" VELTRA_BINARY_DIR " VELTRA_RIG_LOCK=" +
                            (tmp_.path() / "rig.lock").string() + " " + env + " sh -c 'echo $$ > " + pid.string() +
                            "; exec bash scripts/demo.sh'; echo \"[exit $?]\"; exec sleep 600";
    tmux_ = std::make_unique<Tmux>();
    ASSERT_TRUE(tmux_->Start("demo", cmd, 120, 40));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(pid).empty(); }));
    script_ = std::atoi(ReadFile(pid).c_str());
  }

  void Keys(std::vector<std::string> keys) { ASSERT_TRUE(tmux_->SendKeys(keys)); }
  void Text(const std::string& text) { ASSERT_TRUE(tmux_->SendKeys({text}, true)); }
  void See(const std::string& text, milliseconds limit = milliseconds(90000)) {
    ASSERT_TRUE(tmux_->WaitFor(text, limit)) << text << "\n" << DumpScreen(tmux_->Screen());
  }
  void Gone(const std::string& text) {
    ASSERT_TRUE(WaitUntil([&] { return RowsWith(tmux_->Visible(), text).empty(); })) << DumpScreen(tmux_->Screen());
  }

  // The script's words on the account, then the app signed in through its
  // own form with them.
  void OpenAndSignIn() {
    // The first run on a machine compiles nothing but starts the rig and
    // the service: minutes on a busy machine.
    See("Press Enter to open the app.", milliseconds(300000));
    for (const char* line :
         {"e-mail    user@veltra.test", "password  demo-password", "creating a new one on the Settings pane"}) {
      See(line);
    }
    Keys({"Enter"});
    See("Disconnected  unprotected");
    Keys({"l"});
    See("Your password stays here");
    Text("user@veltra.test");
    Keys({"Tab"});
    Text("demo-password");
    Keys({"Enter"});
    See("signed in");
  }

  // The app's process, run as `user`.
  pid_t App(const std::string& user) const {
    auto r = core::Run({"pgrep", "-u", user, "-x", "veltra-vpn"});
    return r && r->Ok() ? std::atoi(r->out.c_str()) : -1;
  }
  // A shell command as root in the app's namespaces.
  core::RunResult AtApp(const std::string& user, const std::string& script) const {
    const pid_t app = App(user);
    if (app <= 0) return core::RunResult{.out = "the app does not run"};
    auto r = core::Run({"nsenter", "-t", std::to_string(app), "-m", "-n", "sh", "-c", script},
                       {.combine_output = true, .timeout = milliseconds(60000)});
    return r ? *r : core::RunResult{.out = r.error().Message()};
  }
  std::string StatusServer(const std::string& user) const {
    auto j = nlohmann::json::parse(AtApp(user, "cat /run/veltra-vpn.status 2>/dev/null").out, nullptr, false);
    return j.is_object() ? j.value("server_id", "") : "";
  }
  std::string InClient(const std::string& script) const {
    return Shell("ip netns exec vlt-cli sh -c '" + script + "'").out;
  }

  // Nothing of the demo is left: the namespaces, its folder, its
  // processes, the user it made; the host's files are as they were.
  void ExpectNothingLeft() const {
    EXPECT_EQ(Shell("ip netns list | grep -E '^vlt-(cli|srv)( |$)'").out, "");
    EXPECT_FALSE(fs::exists(DemoDir())) << DemoDir();
    EXPECT_EQ(Shell("pgrep -af '" + Unmatched(DemoDir().string()) + "|" + Unmatched("/run/veltra-demo/") + "'").out,
              "");
    EXPECT_EQ(::getpwnam(kMadeUser), nullptr) << "the user " << kMadeUser;
    EXPECT_EQ(HostFiles(), before_);
  }

  TempDir tmp_;
  int lock_fd_ = -1;
  std::string before_;
  std::unique_ptr<Tmux> tmux_;
  pid_t script_ = -1;
  ThrowawayUser user_;  // a user the test made
};

TEST_F(DemoE2E, TheAppSignsInConnectsThroughSudoDisconnectsAndQuits) {
  Start();
  OpenAndSignIn();
  if (HasFatalFailure()) return;
  ASSERT_NE(::getpwnam(kMadeUser), nullptr) << "root without sudo: the app runs as a user made for the run";

  // A server from the service's list, through the real sudo.
  Keys({"2", "Down"});
  See("Frankfurt");
  Keys({"/"});
  See("enter apply");
  Text("de-ber-01");
  Keys({"Enter"});
  Gone("enter apply");
  Keys({"Enter"});
  See("Connecting to de-ber-01");
  See("Connected  PQ");
  EXPECT_TRUE(WaitUntil([&] { return StatusServer(kMadeUser) == "de-ber-01"; }));
  EXPECT_NE(InClient("ip link show veltravpn0"), "") << "the tunnel";
  EXPECT_NE(InClient("nft list table inet veltra_vpn_killswitch"), "") << "the kill switch";
  // The client's namespace has the host's cgroup tree, where the split
  // tunnel's cgroup goes.
  EXPECT_NE(InClient("nft list table inet veltra_vpn_split"), "") << "the split tunnel";
  // Its owner is root by sudo for the user, behind setsid -w.
  const std::string owner = AtApp(kMadeUser, "cat /run/veltra-vpn/connect.lock").out;
  const std::string env = ReadFile("/proc/" + std::string(core::TrimSpace(owner)) + "/environ");
  EXPECT_NE(env.find(std::string("SUDO_USER=") + kMadeUser + '\0'), std::string::npos) << owner;
  EXPECT_NE(env.find(std::string(" -w ") + kProgram + " connect de-ber-01" + '\0'), std::string::npos) << owner;

  // The user may run exactly what the app runs through sudo, and only
  // inside the demo's namespace.
  struct Case {
    std::string command;
    bool allowed;
  } cases[] = {
      {"/usr/bin/true", true},
      {std::string("/usr/bin/setsid -w ") + kProgram + " connect", true},
      {std::string("/usr/bin/setsid -w ") + kProgram + " connect de-fra-01", true},
      {std::string("/usr/bin/setsid -w ") + kProgram + " connect --exit-server de-fra-01", true},
      {std::string("/usr/bin/setsid -w ") + kProgram + " disconnect", true},
      {"/usr/bin/true x", false},
      {std::string(kProgram) + " connect", false},
      {std::string("/usr/bin/setsid ") + kProgram + " connect", false},
      {std::string("/usr/bin/setsid -w ") + kProgram + " split run sh", false},
      {std::string("/usr/bin/setsid -w ") + kProgram + " uninstall --yes", false},
      {"/usr/bin/setsid -w /bin/sh", false},
      {"/bin/sh", false},
  };
  for (const Case& c : cases) {
    const auto r = AtApp(kMadeUser, std::string("runuser -u ") + kMadeUser + " -- sudo -n -l " + c.command);
    EXPECT_EQ(r.Ok(), c.allowed) << c.command << "\n" << r.out;
  }
  const auto host = Shell(std::string("runuser -u ") + kMadeUser + " -- sudo -n -l /usr/bin/true");
  EXPECT_FALSE(host.Ok()) << "the rule exists on the host too:\n" << host.out;

  // Quitting while connected asks first; no keeps the tunnel.
  Keys({"1"});
  See("Session log");
  Keys({"q"});
  Gone("Session log");
  Keys({"q"});
  See(kQuitQuestion);
  Keys({"n"});
  Gone(kQuitQuestion);
  See("Connected  PQ");

  // Disconnect through sudo, then quit at once: nothing is up.
  Keys({"d"});
  See("Disconnected  unprotected");
  EXPECT_TRUE(WaitUntil([&] {
    return InClient("ip link show veltravpn0 2>/dev/null; nft list tables | grep veltra_vpn").empty() &&
           StatusServer(kMadeUser).empty();
  })) << InClient("ip link; nft list tables");
  Keys({"1"});
  See("Disconnecting... OK");
  Keys({"q"});
  Gone("Disconnecting... OK");
  Keys({"q"});
  See("[exit 0]", milliseconds(180000));
  const auto screen = tmux_->Screen();
  EXPECT_FALSE(RowsWith(screen, "are gone.").empty()) << DumpScreen(screen);
  EXPECT_TRUE(RowsWith(screen, "left the tunnel up").empty()) << DumpScreen(screen);
  ExpectNothingLeft();
}

// A demo killed outright can clean nothing up, and keeps nothing either:
// the lock goes with it, and the next demo removes the namespaces and
// processes it left and goes on, even where one of them kept a copy of
// the lock. While the lock is truly held, the demo names its holder.
TEST_F(DemoE2E, TheNextDemoClearsWhatAKilledOneLeft) {
  const fs::path lock = tmp_.path() / "rig.lock";
  const auto start_then_kill = [&] {
    Start();
    See("Press Enter to open the app.", milliseconds(300000));
    EXPECT_TRUE(ReadFile(lock).starts_with(fmt::format("{} ", script_))) << "the holder's record: " << ReadFile(lock);
    ASSERT_EQ(::kill(script_, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(script_); }));
    script_ = -1;
    ASSERT_NE(Shell("ip netns pids vlt-srv").out, "") << "the killed demo's peer and service";
  };
  start_then_kill();
  if (HasFatalFailure()) return;

  // A process of the rig that kept the lock after the one that took it
  // was killed, as the peer once did.
  const auto kept = Shell(fmt::format(
      "ip netns exec vlt-srv sh -c 'exec 9<>{}; flock -n 9 && {{ setsid sleep 600 </dev/null >/dev/null 2>&1 & }}'",
      lock.string()));
  ASSERT_TRUE(kept.Ok()) << "the killed demo kept the lock: " << kept.out;
  Start();
  See("left the rig holding its lock; removing its namespaces and processes");
  See("Press Enter to open the app.", milliseconds(300000));
  tmux_.reset();
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(script_); }, milliseconds(180000)));
  script_ = -1;

  start_then_kill();
  if (HasFatalFailure()) return;
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the killed demo kept the lock";
  Start();
  See(fmt::format("waiting for the rig, which process {} (", ::getpid()));
  ::close(fd);
  See("removing what an earlier run that was killed left");
  See("Press Enter to open the app.", milliseconds(300000));
  Keys({"Enter"});
  See("Disconnected  unprotected");
  Keys({"q"});
  See("[exit 0]", milliseconds(180000));
  ExpectNothingLeft();
}

// Started through sudo the app is the invoking user's, with the demo's home
// in place of theirs; the clean-up runs however the app ends, and leaves
// the user, their home and their keyring as they were.
TEST_F(DemoE2E, AsTheInvokingUserTheCleanUpRunsHoweverTheAppEnds) {
  const fs::path home = tmp_.path() / "home";
  const std::string made = user_.Make("vltdemo" + std::to_string(::getpid()), home);
  ASSERT_EQ(made, "");
  fs::create_directories(home / ".config" / "veltra-vpn");
  WriteFile(home / ".config" / "veltra-vpn" / "config.json", R"({"theme": "light"})");
  ASSERT_TRUE(core::RunChecked({"chown", "-R", user_.owner(), home.string()}));
  ASSERT_TRUE(core::RunChecked({"chmod", "-R", "go-rwx", home.string()}));
  const std::string listing = "find " + home.string() + " -printf '%p %u %m %s\\n' | sort";
  const std::string home_before = Shell(listing).out;
  // The kernel keeps a user keyring per user id after the user is gone, and
  // may give us one that another user left a key in: compared, not assumed
  // empty.
  const std::string token_key = "runuser -u " + user_.name() + " -- keyctl search @u user veltra-vpn:token-key";
  const std::string keyring_before = Shell(token_key).out;

  struct Case {
    const char* how;
    std::function<void()> end;
  } cases[] = {
      {"the app is killed",
       [this] {
         ASSERT_EQ(::kill(App(user_.name()), SIGKILL), 0);
         See("left the tunnel up");
         See("are gone.", milliseconds(180000));
       }},
      {"the terminal closes", [this] { tmux_.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Start("SUDO_USER=" + user_.name());
    OpenAndSignIn();
    if (HasFatalFailure()) return;
    Keys({"c"});
    See("Connected  PQ");
    ASSERT_TRUE(WaitUntil([&] { return !StatusServer(user_.name()).empty(); }));
    // The app's settings and sign-in are in the demo's home.
    EXPECT_TRUE(fs::exists(DemoDir() / "home" / ".config" / "veltra-vpn" / "tokens.enc"));
    c.end();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(script_); }, milliseconds(180000)));
    tmux_.reset();
    script_ = -1;
    ExpectNothingLeft();
    EXPECT_NE(::getpwnam(user_.name().c_str()), nullptr) << "the invoking user stays";
    EXPECT_EQ(Shell(listing).out, home_before);
    EXPECT_EQ(Shell(token_key).out, keyring_before) << "the user's keyring";
  }
}

}  // namespace
}  // namespace veltra::testing
