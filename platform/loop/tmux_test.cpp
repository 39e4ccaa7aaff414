// The demo on a real terminal: tmux on a private socket types the keys and
// reads the screen back.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/support/support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kDeadline = 30s;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WaitUntil(const std::function<bool()>& ok) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!ok()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One tmux server of our own with one session running `command` in a
// shell, which records the demo's exit status and the terminal's modes.
class Session {
 public:
  explicit Session(const std::string& demo_args) {
    // The socket lives in the test's own folder and goes with it; nothing
    // is left in the system's tmux folder.
    socket_ = (dir_.path() / "tmux.sock").string();
    const std::string script = "LANG=C.UTF-8 HOME=" + Quote(dir_.path().string()) + " " + Quote(LOOP_DEMO) + " " +
                               demo_args + "; echo \"status $?\" > " + Quote(After().string()) + ".tmp; stty -a >> " +
                               Quote(After().string()) + ".tmp; mv " + Quote(After().string()) + ".tmp " +
                               Quote(After().string()) + "; exec sleep 600";
    Tmux("-f /dev/null new-session -d -s demo -x 80 -y 24 " + Quote("sh -c " + Quote(script)));
  }
  ~Session() { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) const {
    // The account's login shell may be nologin: tmux runs the session's
    // command through /bin/sh whatever the account says.
    const std::string cmd = "SHELL=/bin/sh tmux -S " + Quote(socket_) + " " + args + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  std::string Screen() const { return Tmux("capture-pane -p -t demo"); }
  bool WaitScreen(const std::string& text) const {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; });
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t demo " + keys); }
  fs::path After() const { return dir_.path() / "after"; }
  // What the shell recorded once the demo ended.
  std::string WaitAfter() const {
    if (!WaitUntil([&] { return fs::exists(After()); })) return "";
    return ReadFile(After());
  }

 private:
  veltra::testing::TempDir dir_;
  std::string socket_;
};

void ExpectCooked(const std::string& stty) {
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
}

TEST(LoopTmuxTest, KeysResizeHandOverAndQuit) {
  VELTRA_REQUIRE_TOOL("tmux");
  Session s("");
  ASSERT_TRUE(s.WaitScreen("size 80x24")) << s.Screen();
  s.Keys("a Up C-k G Space BTab DC");
  ASSERT_TRUE(s.WaitScreen("keys [a][up][ctrl+k][G][ ][shift+tab][delete]")) << s.Screen();
  s.Keys("Escape");
  ASSERT_TRUE(s.WaitScreen("[delete][esc]")) << s.Screen();
  s.Tmux("resize-window -t demo -x 100 -y 30");
  ASSERT_TRUE(s.WaitScreen("size 100x30")) << s.Screen();
  s.Tmux("resize-window -t demo -x 1 -y 1");
  s.Tmux("resize-window -t demo -x 80 -y 24");
  ASSERT_TRUE(s.WaitScreen("size 80x24")) << s.Screen();

  // The terminal goes to `sh -c 'read x'`: the demo's screen is gone and
  // what is typed is the shell's, not the demo's.
  s.Keys("x");
  ASSERT_TRUE(WaitUntil([&] { return s.Screen().find("loop demo") == std::string::npos; })) << s.Screen();
  s.Keys("hello Enter");
  ASSERT_TRUE(s.WaitScreen("back exec ok")) << s.Screen();
  EXPECT_EQ(s.Screen().find("[h]"), std::string::npos) << s.Screen();
  // Raw mode is back: a key arrives without Enter.
  s.Keys("b");
  ASSERT_TRUE(s.WaitScreen("[x][b]")) << s.Screen();

  s.Keys("q");
  const std::string after = s.WaitAfter();
  EXPECT_NE(after.find("status 0"), std::string::npos) << after;
  ExpectCooked(after);
}

TEST(LoopTmuxTest, InProcessHandOverUsesTheProcessStreams) {
  VELTRA_REQUIRE_TOOL("tmux");
  Session s("");
  ASSERT_TRUE(s.WaitScreen("size 80x24")) << s.Screen();
  s.Keys("s");
  ASSERT_TRUE(s.WaitScreen("suspended: press enter")) << s.Screen();
  s.Keys("there Enter");
  ASSERT_TRUE(s.WaitScreen("back suspend got there")) << s.Screen();
  s.Keys("C-c");
  ExpectCooked(s.WaitAfter());
}

TEST(LoopTmuxTest, TermAndHangUpRestoreTheTerminal) {
  VELTRA_REQUIRE_TOOL("tmux");
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    veltra::testing::TempDir pid_dir;
    const fs::path pid_file = pid_dir.path() / "pid";
    Session s("--pid-file " + Quote(pid_file.string()));
    ASSERT_TRUE(s.WaitScreen("size 80x24")) << s.Screen();
    const pid_t pid = std::stoi(ReadFile(pid_file));
    ASSERT_EQ(::kill(pid, sig), 0);
    const std::string after = s.WaitAfter();
    EXPECT_NE(after.find("status " + std::to_string(128 + sig)), std::string::npos) << after;
    ExpectCooked(after);
    EXPECT_EQ(s.Screen().find("loop demo"), std::string::npos) << s.Screen();  // the alternate screen is left
  }
}

// Without any terminal (a new session, no controlling tty, input from
// /dev/null) Run fails with a clear error instead of hanging.
TEST(LoopDemoTest, NoTerminalIsAClearError) {
  VELTRA_REQUIRE_TOOL("setsid");
  veltra::testing::TempDir dir;
  const fs::path err = dir.path() / "err";
  const std::string cmd =
      "setsid -w " + Quote(LOOP_DEMO) + " < /dev/null > /dev/null 2> " + Quote(err.string()) + "; echo $?";
  std::string status;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) status += buf;
    ::pclose(p);
  }
  EXPECT_EQ(status, "1\n");
  EXPECT_EQ(ReadFile(err).rfind("Error: open the terminal: ", 0), 0u) << ReadFile(err);
}

}  // namespace
