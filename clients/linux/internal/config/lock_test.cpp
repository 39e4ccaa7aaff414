#include <poll.h>
#include <sys/wait.h>

#include <optional>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "config/config_testing.h"
#include "config/tokens.h"
#include "testing/support/support.h"

namespace veltra::config {
namespace {

namespace fs = std::filesystem;
using testing::Lstat;
using testing::Sandbox;
using veltra::testing::InChildAs;

class TokenLockFile : public ::testing::Test {
 protected:
  veltra::testing::TempDir tmp;
  Sandbox box{tmp.path()};
  privilege::ScopedHost host{box.machine.MakeHost()};
};

// Whether `fd` becomes readable within `ms`.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

TEST_F(TokenLockFile, SecondProcessWaitsForTheFirst) {
  auto lock = LockTokens();
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_EQ(Lstat(box.Dir() / ".token.lock").st_mode & 07777, 0600u);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    auto second = LockTokens();  // blocks until the parent unlocks
    char c = second ? 'y' : 'n';
    (void)!write(p[1], &c, 1);
    if (second) (void)second->Unlock();
    _exit(0);
  }
  close(p[1]);
  EXPECT_FALSE(Readable(p[0], 300)) << "the lock was granted twice";
  ASSERT_TRUE(lock->Unlock());
  ASSERT_TRUE(Readable(p[0], 10000));
  char c = 0;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(lock->Unlock()) << "a second unlock is harmless";
}

// A bounded wait for a lock that another holder keeps ends by its deadline
// or its stop request, and takes the lock once it is free.
TEST_F(TokenLockFile, ABoundedWaitEndsByItsDeadlineOrStop) {
  auto held = LockTokens();  // another open of the file: flock sets them apart as it does processes
  ASSERT_TRUE(held) << held.error().Message();

  auto late = LockTokens({}, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(kErrTokenLockBusy)) << late.error().Message();

  std::stop_source stop;
  std::optional<core::Result<TokenLock>> stopped;
  std::thread waiter(
      [&] { stopped.emplace(LockTokens(stop.get_token(), std::chrono::steady_clock::now() + std::chrono::hours(1))); });
  stop.request_stop();
  waiter.join();  // far before its hour
  ASSERT_FALSE(*stopped);
  EXPECT_TRUE(stopped->error().Is(kErrTokenLockBusy)) << stopped->error().Message();

  ASSERT_TRUE(held->Unlock());
  std::stop_source fresh;
  auto taken = LockTokens(fresh.get_token(), std::chrono::steady_clock::now() + std::chrono::seconds(30));
  EXPECT_TRUE(taken) << taken.error().Message();
}

TEST_F(TokenLockFile, ALockFileOfAnotherOwnerIsReplaced) {
  VELTRA_REQUIRE_ROOT();
  fs::create_directories(box.Dir());
  const fs::path lock_path = box.Dir() / ".token.lock";
  veltra::testing::WriteFile(lock_path, "");
  chmod(lock_path.c_str(), 0600);  // root's and closed to the user
  chown(box.root.c_str(), 65534, 65534);
  chown(box.home.c_str(), 65534, 65534);
  chown((box.home / ".config").c_str(), 65534, 65534);
  chown(box.Dir().c_str(), 65534, 65534);
  std::string err = InChildAs(65534, 65534, [&]() -> std::string {
    box.machine.euid = box.machine.ruid = 65534;
    box.machine.env["HOME"] = box.home.string();
    auto lock = LockTokens();
    if (!lock) return lock.error().Message();
    return "";
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(Lstat(lock_path).st_uid, 65534u);
}

TEST_F(TokenLockFile, UnwritableDirectoryFailsTheSave) {
  VELTRA_REQUIRE_ROOT();
  fs::create_directories(box.Dir());  // root's, 0700
  chown(box.root.c_str(), 65534, 65534);
  chown(box.home.c_str(), 65534, 65534);
  std::string err = InChildAs(65534, 65534, [&]() -> std::string {
    box.machine.euid = box.machine.ruid = 65534;
    box.machine.env["HOME"] = box.home.string();
    auto st = SaveTokens({"a", "r"});
    if (st) return "saved into root's directory";
    return st.error().Message();
  });
  EXPECT_EQ(err, "config dir " + box.Dir().string() + " is not owned by the current user");
  EXPECT_FALSE(fs::exists(box.Dir() / "tokens.enc"));
}

// Root working for a user reads that user's keyring secret as the user and
// never creates one.
TEST(RedirectedTokens, UseTheInvokersSecretReadOnly) {
  VELTRA_REQUIRE_ROOT();
  veltra::testing::TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  Sandbox box(tmp.path());
  box.AsRoot({{"SUDO_USER", "u"}, {"HOME", "/root"}}, {"u", 4711, 4712, box.home.string()});
  privilege::ScopedHost host(box.machine.MakeHost());

  // No secret: a machine-id key, and nothing added to any keyring.
  ASSERT_TRUE(SaveTokens({"a", "r"}));
  EXPECT_TRUE(box.keyring.keys.empty());
  for (size_t i = 0; i < box.keyring.ran.size(); ++i) {
    EXPECT_EQ(box.keyring.ran[i][1], "search") << "only reads";
    EXPECT_EQ(box.keyring.ran_as[i], std::optional<uid_t>(4711)) << "as the user";
  }
  EXPECT_EQ(Lstat(box.Dir() / "tokens.enc").st_uid, 4711u);
  EXPECT_EQ(Lstat(box.Dir() / ".salt").st_uid, 4711u);

  // The user's secret appears (their own process made it): a new process of
  // root seals with it, and one without the keyring no longer opens it.
  box.keyring.keys["veltra-vpn:token-key"] = std::string(32, '\x5a');
  ResetKeyCacheForTesting();
  ASSERT_TRUE(SaveTokens({"a2", "r2"}));
  ASSERT_TRUE(LoadTokens());
  ResetKeyCacheForTesting();
  box.keyring.keys.clear();
  auto without = LoadTokens();
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().Message().starts_with("decrypt tokens: "));
}

}  // namespace
}  // namespace veltra::config
