// Small helpers shared by the tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace veltra::testing {

// True when running under CI (CI=true), where a missing prerequisite is a
// failure rather than a reason to skip.
bool InCI();
bool IsRoot();
// True when an executable of this name is on the search path.
bool HaveTool(const std::string& name);
// Path of a known-answer file in testing/vectors, the tree's copies of
// published test vectors (its README names each file's source).
std::filesystem::path VectorFile(std::string_view name);
// Polls `done` every 10 ms until it holds or `timeout` has passed; the
// last look decides. The default is generous: on a busy machine things are
// late, not wrong, and a passing test never waits for it.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// True once `pid` has exited: gone, or a zombie waiting for its reaper.
bool ProcessGone(pid_t pid);
// Removes an account a test made with useradd, however busy the machine:
// waits for its processes to end (killing what is left halfway through
// `timeout`) and asks userdel again while another test holds the account
// files' lock; true once no account of that name exists.
bool RemoveUser(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// A fresh directory under the system's temporary folder, removed by the
// destructor. Its name records this process (leftovers.h); the first one a
// process makes removes those of gone runs.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A copy of `file` in `dir` that every user may read and run, for a test
// that runs it as another user: a checkout under a private folder (root's
// 0700 home) keeps the build tree out of their reach. `dir` and every
// folder above it must let others through (a TempDir made 0755 does); the
// copy goes with `dir`. Empty when the copy fails or `dir` is out of reach.
std::filesystem::path CopyForOthers(const std::filesystem::path& file, const std::filesystem::path& dir);

// Shell text for a root shell in a mount namespace of its own, after which
// every user may read `file` there, as a program that has the path built in
// needs (the test build's CA): when a folder on the way keeps others out (a
// checkout under root's 0700 home), that folder is covered by an empty one
// that holds only `file`'s folder, bound there through `side`, a folder
// outside the covered one. Empty when nothing on the way is closed.
std::string ShowToOthersScript(const std::filesystem::path& file, const std::filesystem::path& side);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& p);
// Replaces the file's content with `data`.
void WriteFile(const std::filesystem::path& p, std::string_view data);
// Everything readable from `fd` until the end of input.
std::string ReadAllFd(int fd);
bool WriteAllFd(int fd, std::string_view data);

// The standard output, then the standard error, of `sh -c command`.
std::string Sh(const std::string& command);

// Runs `fn` in a forked child and returns its exit status: fn's result, or
// 128 plus the signal that ended the child.
int InChild(const std::function<int()>& fn);
// Runs `fn` in a forked child and returns its verdict: "" when it passed,
// else what went wrong, or that the child ended without saying.
std::string InChild(const std::function<std::string()>& fn);
// The same as user `uid` and group `gid`, with no supplementary groups
// (root only).
std::string InChildAs(uid_t uid, gid_t gid, const std::function<std::string()>& fn);

}  // namespace veltra::testing

// Skip the test with a reason outside CI; fail it under CI.
#define VELTRA_REQUIRE(cond, why)                 \
  do {                                            \
    if (!(cond)) {                                \
      if (::veltra::testing::InCI()) {            \
        FAIL() << "required under CI: " << (why); \
      } else {                                    \
        GTEST_SKIP() << (why);                    \
      }                                           \
    }                                             \
  } while (0)

#define VELTRA_REQUIRE_ROOT() VELTRA_REQUIRE(::veltra::testing::IsRoot(), "needs root")
// The reason is streamed, not concatenated: GCC 12 warns falsely on the
// std::string concatenation inlined into a test file compiled on its own.
#define VELTRA_REQUIRE_TOOL(name) \
  VELTRA_REQUIRE(::veltra::testing::HaveTool(name), ::testing::Message() << "needs " << (name) << " on PATH")
// The known-answer files are part of the tree: one that is missing is a
// broken checkout, so the test fails in every run, not only under CI.
#define VELTRA_ASSERT_VECTOR(path) \
  ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "known-answer file missing: " << (path).string()
