// Privileged actions: the command line the child gets, the outcome texts,
// the three answers of an action, and a real start with its session log.
#include "ui/tui/effects/privileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/tui/effects/privileged_child.h"
#include "ui/tui/effects/privileged_testing.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

namespace fs = std::filesystem;
using testutil::FakeHelper;
using testutil::Primed;
using testutil::TestUI;
using Args = std::vector<std::string>;
using Labels = std::vector<std::string>;

TEST(PrivilegedTest, CommandLine) {
  const privilege::Helper sudo{"sudo", "/usr/bin/sudo"}, doas{"doas", "/usr/bin/doas"},
      pkexec{"pkexec", "/usr/bin/pkexec"}, root{"root", ""};
  struct Case {
    privilege::Helper helper;
    std::string setsid;
    Args args;
    Args want;
  };
  const Case cases[] = {
      {sudo,
       "/usr/bin/setsid",
       {"connect", "de-1"},
       {"/usr/bin/sudo", "-n", "--", "/usr/bin/setsid", "-w", "/opt/vv", "connect", "de-1"}},
      {sudo, "", {"connect", "de-1"}, {"/usr/bin/sudo", "-n", "--", "/opt/vv", "connect", "de-1", "--detach"}},
      {doas, "", {"disconnect"}, {"/usr/bin/doas", "-n", "/opt/vv", "disconnect"}},
      {pkexec,
       "/usr/bin/setsid",
       {"disconnect"},
       {"/usr/bin/pkexec", "/usr/bin/setsid", "-w", "/opt/vv", "disconnect"}},
      {root, "", {"connect", "--exit-server", "ch-2"}, {"/opt/vv", "connect", "--exit-server", "ch-2", "--detach"}},
  };
  for (const Case& c : cases) EXPECT_EQ(privilegedArgv(c.helper, "/opt/vv", c.setsid, c.args), c.want);
}

TEST(PrivilegedTest, FailureReasonAndManualHint) {
  struct Case {
    std::vector<std::string> lines;
    std::string want;
  };
  const Case cases[] = {
      {{"step one", "Error: kill switch: nft failed ", "cleanup done"}, "kill switch: nft failed"},
      {{"  Error: indented does not count", "last words  "}, "last words"},
      {{"Error:", "after"}, ""},
      {{"", "  ", ""}, "no output"},
      {{}, "no output"},
  };
  for (const Case& c : cases) EXPECT_EQ(logFailure(c.lines), c.want);

  EXPECT_EQ(manualHint({"sudo", "/usr/bin/sudo"}, {"connect", "de-1"}).Message(),
            "sudo would not authorise without a prompt. Run this in another terminal:\n  sudo veltra-vpn connect de-1");
  EXPECT_EQ(manualHint({"root", ""}, {"disconnect"}).Message(),
            "root would not authorise without a prompt. Run this in another terminal:\n  veltra-vpn disconnect");
  EXPECT_TRUE(manualHint({}, {"disconnect"}).Is(privilege::kErrNoHelper));
}

// A UI in the middle of action 3, a connect.
struct Busy {
  FakeHelper helper;
  TestUI ui;
  Busy() {
    ui.m.run.helper = FakeHelper::Sudo();
    ui.m.busy.seq = 2;
    (void)startPrivileged(ui.m, "Connecting to de-1", "connect", {"connect", "de-1"});
    ui.m.notice.text.clear();
  }
};

TEST(PrivilegedTest, Answers) {
  struct Case {
    const char* name;
    std::function<loop::Msg(Busy&)> msg;
    Labels labels;
    bool stillBusy;
    std::string notice;
    noticeLevel level = noticeLevel::info;
  };
  const auto primed = [](std::optional<core::Error> err, bool cache) {
    return [err, cache](Busy& b) -> loop::Msg {
      b.helper.cached = cache;
      return elevatePrimedMsg{3, "connect", {"connect", "de-1"}, err};
    };
  };
  const Case cases[] = {
      {"prompt declined",
       primed(core::Error("exit status 1"), false),
       {},
       false,
       "sudo declined: exit status 1",
       noticeLevel::error},
      {"no helper at all",
       primed(core::Error(privilege::kErrNoHelper), false),
       {},
       false,
       "no privilege helper found: install sudo, doas or pkexec, or run as root",
       noticeLevel::error},
      {"prompt passed but nothing cached",
       primed(std::nullopt, false),
       {},
       false,
       "sudo would not authorise without a prompt. Run this in another terminal:\n  sudo veltra-vpn connect de-1",
       noticeLevel::warning},
      {"prompt passed", primed(std::nullopt, true), {"privileged:connect"}, true, ""},
      {"stale prompt",
       [](Busy&) -> loop::Msg {
         return elevatePrimedMsg{2, "connect", {}, core::Error("x")};
       },
       {},
       true,
       ""},
      {"start failed",
       [](Busy&) -> loop::Msg {
         return privilegedMsg{3, "connect", std::nullopt, core::Error("start connect: no")};
       },
       {},
       false,
       "start connect: no",
       noticeLevel::error},
      {"started",
       [](Busy&) -> loop::Msg {
         return privilegedMsg{3, "connect", *core::StartWatched({"/bin/true"}), std::nullopt};
       },
       {"readSessionLog", "awaitPrivileged:connect"},
       true,
       ""},
      {"child failed",
       [](Busy&) -> loop::Msg {
         return privilegedExitMsg{3, "connect", {"Error: no key", "bye"}, core::Error("exit status 1")};
       },
       {},
       false,
       "connect failed: no key",
       noticeLevel::error},
      {"child failed saying nothing",
       [](Busy&) -> loop::Msg {
         return privilegedExitMsg{3, "connect", {"Error:"}, core::Error("exit status 1")};
       },
       {},
       false,
       "connect failed: ",
       noticeLevel::error},
      {"child done",
       [](Busy&) -> loop::Msg {
         return privilegedExitMsg{3, "connect", {"ok"}, std::nullopt};
       },
       {},
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Busy b;
    b.ui.m.shown.log = false;
    const loop::Msg msg = c.msg(b);
    EXPECT_EQ(b.ui.Labels(msg), c.labels);
    EXPECT_EQ(b.ui.m.busy.id, c.stillBusy ? 3 : 0);
    EXPECT_EQ(b.ui.m.busy.label.empty(), !c.stillBusy);
    EXPECT_EQ(b.ui.m.notice.text, c.notice);
    if (!c.notice.empty()) {
      EXPECT_EQ(b.ui.m.notice.level, c.level);
      EXPECT_EQ(b.ui.m.notice.ttl, kNoticeTicks);
    }
  }

  // An exit of an ended action only replaces the log.
  Busy stale;
  const loop::Cmd none = stale.ui.Send(privilegedExitMsg{2, "connect", {"old"}, core::Error("exit status 1")});
  EXPECT_FALSE(none);
  EXPECT_EQ(stale.ui.m.shown.logLines, Labels({"old"}));
  EXPECT_EQ(stale.ui.m.busy.id, 3);
  EXPECT_EQ(stale.ui.m.notice.text, "");
}

TEST(PrivilegedTest, QuitWaitsForTheChild) {
  Busy b;
  b.ui.m.busy.quitting = true;
  EXPECT_EQ(b.ui.Send(privilegedExitMsg{3, "disconnect", {}, std::nullopt}).kind(), loop::Cmd::Kind::kQuit);

  // Connected; yes to the quit question; the interface goes, but the
  // disconnect child then fails to lift the kill switch: the UI stays and
  // says so, so the machine is never left blocked unannounced.
  FakeHelper helper;
  TestUI ui;
  ui.m.run.helper = FakeHelper::Sudo();
  ui.m.tunnel.link.Up = true;
  (void)ui.Send(loop::RuneKey('q'));
  (void)ui.Send(loop::RuneKey('y'));
  ASSERT_TRUE(ui.m.busy.quitting);
  const int64_t id = ui.m.busy.id;
  EXPECT_NE(ui.Send(linkMsg{linkState{.At = ui.clock}}).kind(), loop::Cmd::Kind::kQuit);
  EXPECT_EQ(ui.Send(privilegedExitMsg{
                        id, "disconnect", {"Error: remove the kill switch: nft: busy"}, core::Error("exit status 1")})
                .kind(),
            loop::Cmd::Kind::kNone);
  EXPECT_FALSE(ui.m.busy.quitting);
  EXPECT_TRUE(ui.m.shown.log);
  EXPECT_EQ(ui.m.notice.text, "disconnect failed: remove the kill switch: nft: busy");
}

// A connect cancelled before its child took the connect lock: the cancel's
// disconnect finds no owner and ends cleanly while that child goes on, so
// the cancel disconnects again until the child has ended.
TEST(PrivilegedTest, CancelStopsAConnectThatHadNotStarted) {
  Busy b;
  model& m = b.ui.m;
  (void)b.ui.Send(loop::RuneKey('d'));
  ASSERT_EQ(m.busy.label, "Cancelling");
  ASSERT_EQ(m.busy.id, 4);
  ASSERT_EQ(m.busy.cancelledID, 3);

  // The connect's start arrives after the cancel: its child is still watched.
  EXPECT_EQ(b.ui.Labels(privilegedMsg{3, "connect", *core::StartWatched({"/bin/true"}), std::nullopt}),
            Labels({"awaitPrivileged:connect"}));
  EXPECT_EQ(m.busy.id, 4);

  loop::Cmd again = b.ui.Send(privilegedExitMsg{4, "disconnect", {}, std::nullopt});
  EXPECT_EQ(loop::Labels(again), Labels({"cancelAgain"}));
  EXPECT_EQ(again.Delay(), kCancelPause);
  EXPECT_EQ(m.busy.label, "Cancelling");
  const loop::Cmd second = b.ui.Send(again.Run());
  EXPECT_EQ(m.busy.id, 5);
  EXPECT_EQ(Primed(second)->args, Args({"disconnect"}));

  // This time the owner is stopped: the connect ends, then the cancel.
  (void)b.ui.Send(privilegedExitMsg{3, "connect", {"stopped"}, std::nullopt});
  EXPECT_EQ(m.busy.cancelledID, 0);
  EXPECT_EQ(m.busy.id, 5);
  EXPECT_FALSE(b.ui.Send(privilegedExitMsg{5, "disconnect", {}, std::nullopt}));
  EXPECT_EQ(m.busy.label, "");

  // A connect that never got a child ends the watch at once.
  Busy never;
  (void)never.ui.Send(loop::RuneKey('d'));
  (void)never.ui.Send(privilegedMsg{3, "connect", std::nullopt, core::Error("start connect: no")});
  EXPECT_EQ(never.ui.m.busy.cancelledID, 0);
  EXPECT_FALSE(never.ui.Send(privilegedExitMsg{4, "disconnect", {}, std::nullopt}));
  EXPECT_EQ(never.ui.m.busy.label, "");

  // One that never stops is given up on after kCancelRounds, with a warning.
  Busy stuck;
  (void)stuck.ui.Send(loop::RuneKey('d'));
  for (int i = 0; i < kCancelRounds; ++i) {
    loop::Cmd a = stuck.ui.Send(privilegedExitMsg{stuck.ui.m.busy.id, "disconnect", {}, std::nullopt});
    ASSERT_EQ(loop::Labels(a), Labels({"cancelAgain"})) << i;
    (void)stuck.ui.Send(a.Run());
  }
  EXPECT_FALSE(stuck.ui.Send(privilegedExitMsg{stuck.ui.m.busy.id, "disconnect", {}, std::nullopt}));
  EXPECT_EQ(stuck.ui.m.busy.label, "");
  EXPECT_EQ(stuck.ui.m.notice.level, noticeLevel::warning);
}

// A real child, as root needs no helper: a script in a folder only root
// can change stands in for the executable.
struct RealStart {
  FakeHelper helper;
  fs::path bin = helper.home.path() / "bin";
  fs::path exe = bin / "veltra-vpn";
  fs::path marker = helper.home.path() / "ran";
  RealStart() {
    fs::create_directories(bin);
    fs::permissions(helper.home.path(), fs::perms(0755));
    veltra::testing::WriteFile(
        exe, "#!/bin/sh\necho \"args: $*\"\ntouch '" + marker.string() + "'\necho 'Error: no route' >&2\nexit 3\n");
    fs::permissions(exe, fs::perms(0755));
    setExecutableForTesting(exe.string());
  }
  ~RealStart() { setExecutableForTesting(""); }
};

TEST(PrivilegedTest, RealChildWritesTheSessionLog) {
  VELTRA_REQUIRE_ROOT();
  RealStart r;
  auto child = runPrivileged({"root", ""}, {"connect", "de-1"});
  ASSERT_TRUE(child) << child.error().Message();
  const loop::Msg msg = awaitPrivileged(*child, 9, "connect").Run();
  const auto* exit = msg.As<privilegedExitMsg>();
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->id, 9);
  ASSERT_TRUE(exit->err);
  EXPECT_EQ(exit->err->Message(), "exit status 3");
  EXPECT_EQ(exit->lines, Labels({"args: connect de-1", "Error: no route"})) << "setsid ran it with the arguments";
  EXPECT_EQ(logFailure(exit->lines), "no route");
  struct stat st {};
  ASSERT_EQ(::stat(logPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PrivilegedTest, RefusesWhatCouldBeTurnedAgainstRoot) {
  VELTRA_REQUIRE_ROOT();
  RealStart r;
  const fs::path log = logPath();
  fs::create_directories(log.parent_path());

  // A link where the log goes: not followed, its target untouched.
  const fs::path target = r.helper.home.path() / "target";
  veltra::testing::WriteFile(target, "keep");
  fs::create_symlink(target, log);
  auto linked = runPrivileged({"root", ""}, {"disconnect"});
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().Message().starts_with("open the session log: ")) << linked.error().Message();
  EXPECT_EQ(veltra::testing::ReadFile(target), "keep");
  EXPECT_TRUE(readLogLines().empty()) << "reading does not follow it either";
  fs::remove(log);

  // A FIFO: neither opening for the child nor reading it back blocks.
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  auto fifo = runPrivileged({"root", ""}, {"disconnect"});
  ASSERT_FALSE(fifo);
  EXPECT_TRUE(fifo.error().Message().starts_with("open the session log: ")) << fifo.error().Message();
  EXPECT_TRUE(readLogLines().empty());
  fs::remove(log);

  // A huge log: only its tail is read.
  {
    std::string big(3 << 20, 'x');
    for (size_t i = 1000; i < big.size(); i += 1000) big[i] = '\n';
    big += "\nlast line\n";
    veltra::testing::WriteFile(log, big);
  }
  const auto lines = readLogLines();
  ASSERT_EQ(lines.size(), kLogLines);
  EXPECT_EQ(lines.back(), "last line");
  fs::remove(log);

  // An executable its user could change is never elevated.
  fs::permissions(r.exe, fs::perms(0777));
  auto writable = runPrivileged({"root", ""}, {"disconnect"});
  ASSERT_FALSE(writable);
  EXPECT_TRUE(writable.error().Message().starts_with("refusing to run the veltra-vpn binary as root: "))
      << writable.error().Message();
  fs::permissions(r.exe, fs::perms(0755));
  ASSERT_EQ(::chown(r.bin.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(runPrivileged({"root", ""}, {"disconnect"})) << "nor one in a folder they own";
  EXPECT_FALSE(fs::exists(r.marker));

  // A helper that cannot be started names the command it was to run.
  ASSERT_EQ(::chown(r.bin.c_str(), 0, 0), 0);
  auto missing = runPrivileged({"sudo", (r.helper.home.path() / "no-sudo").string()}, {"connect", "de-1"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("start connect de-1: ")) << missing.error().Message();

  // And no helper at all is said so before anything else.
  auto none = runPrivileged({}, {"disconnect"});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(privilege::kErrNoHelper));
}

}  // namespace
}  // namespace veltra::tui
