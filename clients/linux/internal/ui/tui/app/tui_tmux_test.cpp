// The full-screen program in a real terminal, run as an ordinary user
// (a throwaway account the test makes and removes) with a stand-in sudo
// first on the search path. The stand-in records how it was called and
// plays the elevated child: a connect that runs until it is released, a
// disconnect that releases it, a password prompt on the terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/support.h"
#include "testing/support/throwaway_user.h"
#include "testing/support/tmux.h"

namespace veltra::tui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltra::testing::DumpScreen;
using veltra::testing::ReadFile;
using veltra::testing::WriteFile;

// The stand-in helper. "-n TRUE" answers whether a password was given;
// "-v" asks for one on the terminal ("good" is cached); "-n -- ..." runs
// the command line's word as the fake child.
constexpr const char* kFakeSudo = R"SH(#!/bin/sh
echo "$*" >> "$FAKE/calls"
if [ "$1" = -v ]; then
  printf 'Password: '; read pw
  [ "$pw" = good ] && : > "$FAKE/cached"
  exit 0
fi
[ "$1" = -n ] && shift
if [ "$1" != -- ]; then [ -e "$FAKE/cached" ]; exit $?; fi
shift
[ "${1##*/}" = setsid ] && shift 2
shift
case "$1" in
connect)
  echo "fake connect $$"; echo $$ > "$FAKE/connect.pid"
  while [ ! -e "$FAKE/release" ]; do sleep 0.05; done
  cat "$FAKE/release"; rm -f "$FAKE/release" "$FAKE/connect.pid"
  exit "$(cat "$FAKE/status")" ;;
disconnect)
  echo 0 > "$FAKE/status"; echo stopped > "$FAKE/release"; echo "fake disconnect" ;;
esac
)SH";

class TuiTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TOOL("tmux");
    VELTRA_REQUIRE_TOOL("useradd");
    VELTRA_REQUIRE_TOOL("runuser");
    fs::permissions(tmp_.path(), fs::perms(0755));
    const std::string made = user_.Make("veltra-tui-" + std::to_string(::getpid()), home_);
    ASSERT_EQ(made, "");
    // The user runs a copy: the build tree may sit under a private folder.
    program_ = veltra::testing::CopyForOthers(VELTRA_CLI_PATH, tmp_.path());
    ASSERT_FALSE(program_.empty());
    fs::create_directories(home_ / ".config" / "veltra-vpn");
    // A token file: signed in as far as the program can tell without the service.
    WriteFile(home_ / ".config" / "veltra-vpn" / "tokens.enc", "");
    fs::create_directories(fake_);
    ASSERT_TRUE(core::RunChecked({"chown", "-R", user_.owner(), home_.string(), fake_.string()}));
    ASSERT_TRUE(core::RunChecked({"chmod", "-R", "go-rwx", (home_ / ".config").string()}));
    // The helper and, earlier on the path, a writable setsid and true that
    // must never be what runs as root.
    fs::create_directories(bin_);
    WriteFile(bin_ / "sudo", kFakeSudo);
    fs::permissions(bin_ / "sudo", fs::perms(0755));
    for (const char* decoy : {"setsid", "true"}) {
      WriteFile(bin_ / decoy, "#!/bin/sh\necho decoy >> \"$FAKE/decoys\"\n");
      fs::permissions(bin_ / decoy, fs::perms(0777));
    }
  }

  // The program as the user, in a fresh private tmux server.
  void Start(const std::string& path) {
    const std::string cmd = "exec runuser -u " + user_.name() + " -- env -i HOME=" + home_.string() + " PATH=" + path +
                            " LANG=C.UTF-8 TERM=tmux-256color FAKE=" + fake_.string() + " " + program_.string();
    ASSERT_TRUE(tmux_.Start("tui", cmd, 120, 30));
    ASSERT_TRUE(tmux_.WaitFor("Settings")) << DumpScreen(tmux_.Screen());
    pane_ = tmux_.PanePid();
  }
  // A fake connect still running ends, so that the account can go.
  void TearDown() override {
    const pid_t left = std::atoi(ReadFile(fake_ / "connect.pid").c_str());
    if (left <= 0) return;
    Release("", 0);
    if (!veltra::testing::WaitUntil([&] { return veltra::testing::ProcessGone(left); }, 10s)) ::kill(left, SIGKILL);
  }

  void Keys(std::vector<std::string> keys, bool literal = false) { ASSERT_TRUE(tmux_.SendKeys(keys, literal)); }
  void See(const std::string& text) { ASSERT_TRUE(tmux_.WaitFor(text)) << text << "\n" << DumpScreen(tmux_.Screen()); }
  std::string Header() {
    auto s = tmux_.Screen();
    return s.empty() ? "" : s.front();
  }
  bool Ended() {
    return veltra::testing::WaitUntil([&] { return veltra::testing::ProcessGone(pane_); });
  }
  pid_t FakeConnect() {
    pid_t pid = 0;
    veltra::testing::WaitUntil([&] { return (pid = std::atoi(ReadFile(fake_ / "connect.pid").c_str())) > 0; });
    return pid;
  }
  void Release(const std::string& output, int status) {
    WriteFile(fake_ / "status", std::to_string(status) + "\n");
    WriteFile(fake_ / "release", output);
  }
  std::string FakePath() { return bin_.string() + ":/usr/bin:/bin"; }

  veltra::testing::TempDir tmp_;
  fs::path home_ = tmp_.path() / "home";
  fs::path fake_ = tmp_.path() / "fake";
  fs::path bin_ = tmp_.path() / "bin";
  fs::path program_;
  veltra::testing::ThrowawayUser user_;
  veltra::testing::Tmux tmux_;
  pid_t pane_ = -1;
};

TEST_F(TuiTerminal, ConnectThroughTheHelper) {
  Start(FakePath());

  // Nothing cached: the helper's prompt on the normal screen, then back to
  // the redrawn program with the advice on one line.
  Keys({"c"});
  See("Password:");
  Keys({"nope", "Enter"});
  See("sudo would not authorise without a prompt. Run this in another terminal:    sudo veltra-vpn connect");

  // Given the password, the child starts and the chip spins with the label.
  Keys({"c"});
  See("Password:");
  Keys({"good", "Enter"});
  See("Connecting");
  const pid_t child = FakeConnect();
  ASSERT_GT(child, 0);
  const std::string first = Header();
  EXPECT_TRUE(veltra::testing::WaitUntil([&] { return Header() != first; })) << "the spinner turns";
  const std::string calls = ReadFile(fake_ / "calls");
  EXPECT_NE(calls.find("-n /usr/bin/true"), std::string::npos) << calls;
  EXPECT_NE(calls.find("-n -- /usr/bin/setsid -w " + program_.string() + " connect"), std::string::npos) << calls;
  EXPECT_FALSE(fs::exists(fake_ / "decoys")) << "a writable setsid or true on the path ran";
  struct stat st {};
  ASSERT_EQ(::stat((home_ / ".config/veltra-vpn/tui-session.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, user_.uid());

  // The quit question while it runs (the first q hides the session log
  // that the action opened); n keeps everything.
  Keys({"q", "q"});
  See("Connecting is still running. Cancel it and quit?  [y/n]");
  Keys({"n"});
  See("cancelled");

  // The child fails: its reason from the log.
  Release("Error: the server refused the key\n", 1);
  See("connect failed: the server refused the key");

  // Connect again and quit with yes: the cancel stops the connect and the
  // program ends once the tear-down is done.
  Keys({"c"});
  ASSERT_GT(FakeConnect(), 0);
  Keys({"q", "q"});
  See("Cancel it and quit?");
  Keys({"y"});
  EXPECT_TRUE(Ended()) << DumpScreen(tmux_.Screen());
  EXPECT_TRUE(veltra::testing::WaitUntil([&] { return !fs::exists(fake_ / "connect.pid"); }))
      << "the connect was stopped";
}

TEST_F(TuiTerminal, CtrlCWithTheQuestionOpenLeavesTheTunnelUp) {
  Start(FakePath());
  WriteFile(fake_ / "cached", "");
  Keys({"c"});
  const pid_t child = FakeConnect();
  ASSERT_GT(child, 0);
  Keys({"q", "q"});
  See("Cancel it and quit?");
  Keys({"C-c"});
  EXPECT_TRUE(Ended());
  EXPECT_EQ(::kill(child, 0), 0) << "the connect child was left running";
  EXPECT_EQ(ReadFile(fake_ / "calls").find("disconnect"), std::string::npos);
}

TEST_F(TuiTerminal, NoHelperAtAll) {
  fs::create_directories(tmp_.path() / "empty");
  Start((tmp_.path() / "empty").string());
  Keys({"c"});
  See("no privilege helper found: install sudo, doas or pkexec, or run as root");
  Keys({"q", "q"});
  EXPECT_TRUE(Ended());
}

}  // namespace
}  // namespace veltra::tui
