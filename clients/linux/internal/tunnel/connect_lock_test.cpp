#include "tunnel/connect_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/support/support.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;

// The lock lives for the whole process, so every acquisition happens in a
// forked child and the test process itself never holds it.
using veltra::testing::InChild;

// A long-lived child named `comm` that optionally takes the lock and
// optionally starts a grandchild program; it waits until it is killed.
struct Holder {
  pid_t pid = -1;
  pid_t grandchild = -1;
  bool locked = false;
};

Holder StartHolder(const char* comm, bool take_lock, bool start_program = false) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    prctl(PR_SET_NAME, comm);
    char ok = 0;
    if (take_lock) ok = AcquireConnectLock() ? 1 : 0;
    pid_t grandchild = -1;
    if (start_program) {
      // The pipe closes on exec, so reading it to the end waits until the
      // program has replaced the forked copy (which still has every fd).
      int exec_fds[2];
      if (pipe2(exec_fds, O_CLOEXEC) != 0) _exit(1);
      grandchild = fork();
      if (grandchild == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
      }
      close(exec_fds[1]);
      char c;
      while (read(exec_fds[0], &c, 1) > 0) {
      }
      close(exec_fds[0]);
    }
    (void)!write(fds[1], &ok, 1);
    (void)!write(fds[1], &grandchild, sizeof grandchild);
    for (;;) pause();
  }
  close(fds[1]);
  Holder h;
  h.pid = pid;
  char ok = 0;
  if (read(fds[0], &ok, 1) == 1) h.locked = ok == 1;
  if (read(fds[0], &h.grandchild, sizeof h.grandchild) != sizeof h.grandchild) h.grandchild = -1;
  close(fds[0]);
  return h;
}

void Kill(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

class ConnectLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (tmp_.path() / "veltra-vpn").string();
    SetRuntimeDirForTesting(dir_);
  }
  void TearDown() override {
    for (pid_t p : kill_) Kill(p);
    SetRuntimeDirForTesting("");
  }
  Holder Start(const char* comm, bool take_lock, bool start_program = false) {
    Holder h = StartHolder(comm, take_lock, start_program);
    kill_.push_back(h.pid);
    if (h.grandchild > 0) kill_.push_back(h.grandchild);
    return h;
  }
  std::string LockFile() {
    std::ifstream in(fs::path(dir_) / "connect.lock");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const char* name, const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(fs::path(dir_) / name) << text;
  }

  testing::TempDir tmp_;
  std::string dir_;
  std::vector<pid_t> kill_;
};

TEST_F(ConnectLockTest, OneOwnerAtATimeAndTheLockDiesWithItsHolder) {
  Holder first = Start("veltra-vpn", true);
  ASSERT_TRUE(first.locked);
  EXPECT_EQ(LockFile(), std::to_string(first.pid));
  EXPECT_EQ(OwnerPID(), first.pid);

  // A second process is refused with the "held" error, not a failure.
  EXPECT_EQ(InChild([] {
              auto st = AcquireConnectLock();
              return !st && st.error().Is(kErrConnectLockHeld) ? 0 : 1;
            }),
            0);

  Kill(first.pid);  // a crash: no clean-up runs
  EXPECT_EQ(OwnerPID(), 0) << "the file still names the dead holder";

  EXPECT_EQ(InChild([this] {
              prctl(PR_SET_NAME, "veltra-vpn");
              if (!AcquireConnectLock()) return 1;
              if (LockFile() != std::to_string(getpid())) return 2;
              if (OwnerPID() != getpid()) return 3;  // the holder sees itself
              if (!AcquireConnectLock()) return 4;   // taking it again is a no-op
              return 0;
            }),
            0);
}

TEST_F(ConnectLockTest, LockDescriptorIsNotInheritedByChildren) {
  Holder h = Start("veltra-vpn", true, /*start_program=*/true);
  ASSERT_TRUE(h.locked);
  ASSERT_GT(h.grandchild, 0);
  Kill(h.pid);
  ASSERT_EQ(kill(h.grandchild, 0), 0) << "the started program outlives the holder";
  EXPECT_FALSE(connectLockHeld());
  EXPECT_EQ(InChild([] { return AcquireConnectLock() ? 0 : 1; }), 0);
}

TEST_F(ConnectLockTest, RecordedPidIsIgnoredWhileNobodyHoldsTheLock) {
  // A live veltra-vpn process that does not own the tunnel (for example a
  // reused pid, or a `status` run): neither file may make it the owner.
  Holder bystander = Start("veltra-vpn", false);
  WriteFile("connect.lock", std::to_string(bystander.pid));
  ASSERT_TRUE(saveState(connectionState{.connection_id = "c", .pid = bystander.pid}));
  EXPECT_EQ(OwnerPID(), 0);
  fs::remove(fs::path(dir_) / "connect.lock");
  EXPECT_EQ(OwnerPID(), 0);
}

TEST_F(ConnectLockTest, OwnerFallsBackToStateWhenLockFileNamesAnotherProgram) {
  Holder other = Start("not-ours", true);  // holds the lock but is not veltra-vpn
  ASSERT_TRUE(other.locked);
  EXPECT_EQ(OwnerPID(), 0);

  Holder ours = Start("veltra-vpn-x", false);  // a longer name still counts
  ASSERT_TRUE(saveState(connectionState{.connection_id = "c", .pid = ours.pid}));
  EXPECT_EQ(OwnerPID(), ours.pid);

  Kill(ours.pid);
  EXPECT_EQ(OwnerPID(), 0) << "a state naming a dead process gives no owner";
}

TEST_F(ConnectLockTest, JunkLockContentMeansNoLockOwner) {
  Holder h = Start("veltra-vpn", true);
  ASSERT_TRUE(h.locked);
  for (const char* junk : {"", "abc", "-5", "0", "12x", "99999999999"}) {
    WriteFile("connect.lock", junk);
    EXPECT_EQ(lockOwnerPID(), 0) << junk;
  }
  WriteFile("connect.lock", fmt::format(" {}\n", h.pid));
  EXPECT_EQ(lockOwnerPID(), h.pid);
}

TEST_F(ConnectLockTest, FailsClosedWhenTheLockFileCannotBeUsed) {
  // Something that is not a regular file sits where the lock belongs.
  fs::create_directories(fs::path(dir_) / "connect.lock");
  auto st = AcquireConnectLock();
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().Is(kErrConnectLockHeld));
  EXPECT_NE(st.error().Message().find("connect lock"), std::string::npos) << st.error().Message();

  fs::remove(fs::path(dir_) / "connect.lock");
  WriteFile("elsewhere", "");
  fs::create_symlink(fs::path(dir_) / "elsewhere", fs::path(dir_) / "connect.lock");
  st = AcquireConnectLock();
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().Is(kErrConnectLockHeld));

  fs::remove(fs::path(dir_) / "connect.lock");
  ASSERT_EQ(mkfifo((dir_ + "/connect.lock").c_str(), 0600), 0);
  st = AcquireConnectLock();
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().Is(kErrConnectLockHeld));
  EXPECT_EQ(OwnerPID(), 0);
}

TEST(ProcessName, OnlyVeltraVpnProcessesCount) {
  EXPECT_FALSE(processIsVeltraVPN(getpid()));  // the test binary's own name
  EXPECT_FALSE(processIsVeltraVPN(0));
  EXPECT_FALSE(processIsVeltraVPN(-1));
  EXPECT_EQ(InChild([] {
              prctl(PR_SET_NAME, "veltra-vpn");
              return processIsVeltraVPN(getpid()) ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace veltra::tunnel
