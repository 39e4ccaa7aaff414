#include "core/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/files.h"
#include "testing/support/support.h"

namespace veltra::core {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> Sh(const std::string& script) { return {"sh", "-c", script}; }

// True once `pid` is gone or a zombie (killed, waiting for its reaper).
bool Dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

using veltra::testing::WaitUntil;

TEST(Run, ReportsExitCodesAndSignals) {
  struct Case {
    std::vector<std::string> argv;
    int exit_code, term_signal;
  };
  const Case cases[] = {
      {{"true"}, 0, 0},
      {{"false"}, 1, 0},
      {Sh("exit 7"), 7, 0},
      {Sh("kill -TERM $$"), -1, SIGTERM},
  };
  for (const auto& c : cases) {
    auto r = core::Run(c.argv);
    ASSERT_TRUE(r) << c.argv.back() << ": " << r.error().Message();
    EXPECT_EQ(r->exit_code, c.exit_code) << c.argv.back();
    EXPECT_EQ(r->term_signal, c.term_signal) << c.argv.back();
  }
}

TEST(Run, FeedsStdinAndCapturesBothStreamsWithoutDeadlock) {
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  RunOptions o;
  o.stdin_data = big;
  // tee copies everything to both stdout and stderr: both
  // pipes fill up while stdin is still being written.
  auto r = core::Run(Sh("tee /dev/stderr"), o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->out == big) << r->out.size();
  EXPECT_TRUE(r->err == big) << r->err.size();

  auto no_input = core::Run({"cat"});  // /dev/null: EOF at once
  ASSERT_TRUE(no_input);
  EXPECT_EQ(no_input->out, "");

  RunOptions early;  // a reader that quits early does not kill us with SIGPIPE
  early.stdin_data = big;
  auto r2 = core::Run({"head", "-c", "10"}, early);
  ASSERT_TRUE(r2) << r2.error().Message();
  EXPECT_EQ(r2->out, big.substr(0, 10));
}

TEST(Run, OutputModes) {
  auto script = Sh("echo out; echo err >&2");
  RunOptions combined;
  combined.combine_output = true;
  auto c = core::Run(script, combined);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->out, "out\nerr\n");
  EXPECT_EQ(c->err, "");

  RunOptions discard;
  discard.stdout_mode = Output::kDiscard;
  auto d = core::Run(script, discard);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->out, "");
  EXPECT_EQ(d->err, "err\n");
}

// kConsole hands the child's output to the swappable sinks, which is what
// lets a live view's capture show it instead of the child writing to the
// terminal underneath the view.
TEST(Run, ConsoleModeWritesThroughTheSinks) {
  struct Recorder : Sink {
    std::string got;
    void Write(std::string_view b) override { got.append(b); }
  };
  auto out = std::make_shared<Recorder>();
  auto err = std::make_shared<Recorder>();
  auto old_out = SetOutSink(out);
  auto old_err = SetErrSink(err);
  RunOptions console;
  console.stdout_mode = Output::kConsole;
  console.stderr_mode = Output::kConsole;
  // A child's escape sequences are not passed to the terminal.
  auto r = core::Run(Sh("echo out; echo err >&2; printf '\\033]0;title\\007\\n' >&2"), console);
  SetOutSink(old_out);
  SetErrSink(old_err);
  ASSERT_TRUE(r);
  EXPECT_EQ(out->got, "out\n");
  EXPECT_EQ(err->got, "err\n]0;title\n");
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, "");
}

TEST(Run, TimeoutKillsTheWholeProcessGroup) {
  veltra::testing::TempDir tmp;
  auto pidfile = tmp.path() / "pid";
  RunOptions o;
  o.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = core::Run(Sh("sleep 100 & echo $! > " + pidfile.string() + "; sleep 100"), o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrTimeout)) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  std::ifstream in(pidfile);
  pid_t grandchild = 0;
  ASSERT_TRUE(in >> grandchild);
  EXPECT_TRUE(WaitUntil([&] { return Dead(grandchild); })) << "grandchild " << grandchild << " survived";

  // A child that closes its pipes but keeps running still times out.
  auto quiet = core::Run(Sh("exec >/dev/null 2>&1; sleep 100"), o);
  ASSERT_FALSE(quiet);
  EXPECT_TRUE(quiet.error().Is(kErrTimeout));
}

// A child that stays in the caller's group (to read the terminal as a
// foreground program) is still killed alone at its time limit.
TEST(Run, KeepProcessGroup) {
  auto pgid_of_child = [](const RunOptions& o) {
    auto r = core::Run({"cat", "/proc/self/stat"}, o);
    EXPECT_TRUE(r && r->Ok());
    std::string rest = r ? r->out.substr(r->out.rfind(')') + 2) : "";
    std::istringstream in(rest);
    std::string state, ppid, pgid;
    in >> state >> ppid >> pgid;
    return pgid;
  };
  EXPECT_NE(pgid_of_child({}), std::to_string(::getpgrp()));
  RunOptions keep;
  keep.keep_process_group = true;
  EXPECT_EQ(pgid_of_child(keep), std::to_string(::getpgrp()));

  keep.timeout = 300ms;
  auto r = core::Run(Sh("exec sleep 100"), keep);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrTimeout)) << r.error().Message();
}

TEST(RunChecked, ErrorTextsCarryStatusAndOutput) {
  struct Case {
    std::vector<std::string> argv;
    std::string want;
  };
  const Case cases[] = {
      {Sh("echo '  out  '; echo err >&2; exit 3"), "exit status 3: out\nerr"},
      {Sh("exit 2"), "exit status 2"},
      {Sh("kill -KILL $$"), "signal: killed"},
      {Sh("kill -TERM $$"), "signal: terminated"},
  };
  for (const auto& c : cases) {
    auto r = RunChecked(c.argv);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
    ASSERT_NE(r.error().As<RunResult>(), nullptr);
  }
  EXPECT_EQ(RunChecked(Sh("exit 3")).error().As<RunResult>()->exit_code, 3);
  auto ok = RunChecked({"echo", "hi"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->out, "hi\n");
}

TEST(Run, StartFailuresAreErrors) {
  auto missing = LookPath("veltra-no-such-tool");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrNotFound));
  EXPECT_EQ(missing.error().Message(), "exec: \"veltra-no-such-tool\": executable file not found in $PATH");
  auto run_missing = core::Run({"veltra-no-such-tool", "x"});
  ASSERT_FALSE(run_missing);
  EXPECT_TRUE(run_missing.error().Is(kErrNotFound));
  EXPECT_EQ(LookPath("sh").value_or(""), "/usr/bin/sh");

  veltra::testing::TempDir tmp;
  auto script = tmp.path() / "noexec";
  std::ofstream(script) << "#!/bin/sh\n";
  struct Case {
    std::vector<std::string> argv;
    std::string dir, want;
  };
  const Case cases[] = {
      {{"/nonexistent/tool"}, "", "fork/exec /nonexistent/tool: no such file or directory"},
      {{script.string()}, "", "fork/exec " + script.string() + ": permission denied"},
      {{"true"}, "/nonexistent", "chdir /nonexistent: no such file or directory"},
      {{}, "", "exec: no command"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.dir = c.dir;
    auto r = core::Run(c.argv, o);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

// Lines of `text`.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Run, ChildStartsClean) {
  // A descriptor without CLOEXEC, an ignored and a blocked signal in the
  // parent: none of them reaches the child. The programs that look are run
  // directly, each reading its own /proc/self: a shell that forks a reader
  // of its own /proc entry shows the pipe ends and the signal mask it holds
  // while spawning, not what it was given.
  int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto old_usr2 = signal(SIGUSR2, SIG_IGN);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  RunOptions o;
  o.env = std::vector<std::string>{"ONLY=1"};
  o.dir = "/";
  // ls lists its own descriptors; the one it reads the listing through
  // points at that very directory.
  auto fds = core::Run({"ls", "-l", "/proc/self/fd/"}, o);
  auto status = core::Run({"cat", "/proc/self/status"}, o);
  auto rest = core::Run(Sh("env; pwd; test $(ps -o pgid= -p $$) -eq $$ && echo own-group"), o);

  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  signal(SIGUSR2, old_usr2);
  close(leaky);
  ASSERT_TRUE(fds && status && rest);

  std::vector<std::string> open_fds;
  for (const auto& l : Lines(fds->out)) {
    // "lr-x------ 1 root root 64 Jan  1 00:00 0 -> /dev/null"
    const auto arrow = l.find(" -> ");
    if (arrow == std::string::npos || l.ends_with("/fd")) continue;  // the total, and ls's own listing
    const auto blank = l.rfind(' ', arrow - 1);
    open_fds.push_back(l.substr(blank + 1, arrow - blank - 1));
  }
  std::sort(open_fds.begin(), open_fds.end());
  EXPECT_EQ(open_fds, (std::vector<std::string>{"0", "1", "2"})) << fds->out;

  std::vector<std::string> masks;
  for (const auto& l : Lines(status->out)) {
    if (l.starts_with("SigBlk:") || l.starts_with("SigIgn:")) masks.push_back(l);
  }
  EXPECT_EQ(masks, (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));

  EXPECT_NE(rest->out.find("ONLY=1\n"), std::string::npos) << rest->out;
  EXPECT_EQ(rest->out.find("PATH="), std::string::npos) << rest->out;
  EXPECT_NE(rest->out.find("\n/\n"), std::string::npos) << rest->out;
  if (veltra::testing::HaveTool("ps")) {
    EXPECT_NE(rest->out.find("own-group"), std::string::npos) << rest->out;
  }
}

TEST(Run, AsAnotherUserWithoutSupplementaryGroups) {
  VELTRA_REQUIRE_ROOT();
  RunOptions o;
  o.uid = 65534;
  o.gid = 65534;
  auto u = RunChecked(Sh("id -u; id -g; id -G"), o);
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_EQ(u->out, "65534\n65534\n65534\n");
}

TEST(Run, StartsInsideTheCgroup) {
  VELTRA_REQUIRE_ROOT();
  std::ifstream mounts("/proc/self/mounts");
  std::string dev, dir, type, rest;
  fs::path root;
  while (mounts >> dev >> dir >> type && std::getline(mounts, rest)) {
    if (type == "cgroup2") {
      root = dir;
      break;
    }
  }
  VELTRA_REQUIRE(!root.empty(), "needs a cgroup2 mount");
  std::string name = "veltra-core-test-" + std::to_string(getpid());
  fs::path cg = root / name;
  ASSERT_TRUE(fs::create_directory(cg));
  RunOptions o;
  o.cgroup_dir = cg.string();
  auto r = RunChecked({"cat", "/proc/self/cgroup"}, o);
  // The cgroup is removable once its last process has been reaped.
  EXPECT_TRUE(WaitUntil([&] { return rmdir(cg.c_str()) == 0; }));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_NE(r->out.find("0::/" + name + "\n"), std::string::npos) << r->out;

  // A cgroup the child cannot join: the program never runs, and the error
  // says why.
  o.cgroup_dir = (root / (name + "-missing")).string();
  auto missing = core::Run({"true"}, o);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrJoinCgroup)) << missing.error().Message();
}

TEST(Run, OutputToAGivenDescriptorAndTheParentsStandardInput) {
  veltra::testing::TempDir tmp;
  const auto log = tmp.path() / "log";
  Fd fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  RunOptions o;
  o.stdout_mode = Output::kFd;
  o.stdout_fd = fd.get();
  o.stderr_mode = Output::kFd;
  o.stderr_fd = fd.get();
  auto r = core::Run(Sh("echo out; echo err >&2"), o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->out.empty());
  EXPECT_EQ(*ReadFileNoFollow(log.string()), "out\nerr\n");

  o.stdout_fd = -1;
  EXPECT_FALSE(core::Run({"true"}, o));

  // The parent's own standard input, when asked for.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "typed\n", 6), 6);
  close(p[1]);
  const int saved = dup(0);
  dup2(p[0], 0);
  close(p[0]);
  RunOptions in;
  in.inherit_stdin = true;
  auto typed = core::Run({"cat"}, in);
  dup2(saved, 0);
  close(saved);
  ASSERT_TRUE(typed) << typed.error().Message();
  EXPECT_EQ(typed->out, "typed\n");
}

TEST(Start, ReturnsAtOnceAndReapsInTheBackground) {
  veltra::testing::TempDir tmp;
  auto done = tmp.path() / "done";
  RunOptions o;
  o.stdin_data = "payload";
  auto pid = Start(Sh("cat > " + done.string() + ".tmp && mv " + done.string() + ".tmp " + done.string()), o);
  ASSERT_TRUE(pid) << pid.error().Message();
  EXPECT_GT(*pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(done); }));
  EXPECT_EQ(*ReadFileNoFollow(done.string()), "payload");
  // Reaped, not left a zombie.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));

  auto missing = Start({"veltra-no-such-tool"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrNotFound));
}

TEST(StartWatched, WaitsForTheEndAndNeverSignalsAReapedChild) {
  // A child that ignores SIGTERM (once it says so) ends only on SIGKILL.
  veltra::testing::TempDir tmp;
  const auto ready = tmp.path() / "ready";
  auto w = StartWatched(Sh("trap '' TERM; touch " + ready.string() + "; while :; do sleep 0.05; done"));
  ASSERT_TRUE(w) << w.error().Message();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); }));
  EXPECT_FALSE(w->Done());
  w->Signal(SIGTERM);
  EXPECT_FALSE(w->WaitFor(200ms));
  w->Signal(SIGKILL);
  ASSERT_TRUE(w->WaitFor(10s));
  EXPECT_EQ(w->Wait().term_signal, SIGKILL);

  auto quick = StartWatched(Sh("exit 3"));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->Wait().exit_code, 3);
  EXPECT_TRUE(quick->Done());
  quick->Signal(SIGKILL);  // reaped: nothing is sent to whatever has the pid now
}

}  // namespace
}  // namespace veltra::core
