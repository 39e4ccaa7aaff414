/*
 * Checks that a borrowed file-system identity decides access and ownership, stays on the calling
 * thread and ends with its scope, and that a caller without root's rights is refused another one.
 * The identity in force is read from /proc, thread by thread. The first test needs root; the
 * second takes a different path for root, where a forked child gives up its rights so that the
 * test process keeps its own.
 */
#include "core/fs_identity.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/support/support.h"

namespace veltra::core {
namespace {

namespace fs = std::filesystem;

// The fourth id of a thread's "Uid:" line is its file-system user id.
std::string FsUidOf(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    std::string real, eff, saved, fsuid;
    ids >> real >> eff >> saved >> fsuid;
    return fsuid;
  }
  // No "Uid:" line could be read; the empty text matches no expected id.
  return "";
}

TEST(FsIdentity, ActsAsTheUserOnThisThreadOnly) {
  VELTRA_REQUIRE_ROOT();
  veltra::testing::TempDir tmp;
  // Open to everyone, so that the other user can create a file here.
  fs::permissions(tmp.path(), fs::perms(0777));
  const fs::path secret = tmp.path() / "root-only";
  std::ofstream(secret) << "root's";
  fs::permissions(secret, fs::perms(0600));

  const pid_t main_tid = static_cast<pid_t>(::syscall(SYS_gettid));
  // A thread that was already running: it keeps its own identity.
  std::promise<void> look;
  std::promise<std::string> seen;
  // Started before Become, since a new thread inherits the ids of the one that creates it. The two
  // promises make it look only while the identity is held.
  std::thread other([&] {
    look.get_future().wait();
    seen.set_value(FsUidOf(static_cast<pid_t>(::syscall(SYS_gettid))));
  });
  {
    auto as = FsIdentity::Become({65534, 65534});
    ASSERT_TRUE(as) << as.error().Message();
    EXPECT_EQ(FsUidOf(main_tid), "65534");
    // What root could open, the user cannot; what is made is the user's.
    EXPECT_LT(::open(secret.c_str(), O_RDONLY | O_CLOEXEC), 0);
    EXPECT_EQ(errno, EACCES);
    const int fd = ::open((tmp.path() / "made").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    look.set_value();
    EXPECT_EQ(seen.get_future().get(), "0");
    other.join();
  }
  EXPECT_EQ(FsUidOf(main_tid), "0");
  const int fd = ::open(secret.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "root's rights are back";
  if (fd >= 0) ::close(fd);
}

TEST(FsIdentity, OnlyRootBecomesAnother) {
  // Becoming oneself is nothing to do.
  EXPECT_TRUE(FsIdentity::Become({::geteuid(), ::getegid()}));
  if (::geteuid() != 0) {
    auto r = FsIdentity::Become({::geteuid() + 1, ::getegid()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "act as user " + std::to_string(::geteuid() + 1) + ": operation not permitted");
    return;
  }
  // Root that has become an ordinary user for good.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    // Sent if dropping root fails, so that the parent can tell this from a refusal by Become.
    std::string msg = "could not drop root";
    // The user id goes last: without root's rights the groups could no longer be changed.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
        ::setresuid(65534, 65534, 65534) == 0) {
      auto r = FsIdentity::Become({4242, 4242});
      msg = r ? "became 4242" : r.error().Message();
    }
    (void)!::write(p[1], msg.data(), msg.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char buf[256];
  // Reads until end of file, which comes only once the parent's own write end is closed as well.
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(got, "act as user 4242: operation not permitted");
}

}  // namespace
}  // namespace veltra::core
