// Small helpers shared by the tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace veltra::testing {

// True when running under CI (CI=true), where a missing prerequisite is a
// failure rather than a reason to skip.
bool InCI();
bool IsRoot();
// True when an executable of this name is on the search path.
bool HaveTool(const std::string& name);
// Path of a file in the shared test-vector folder (may not exist).
std::filesystem::path SharedFile(const std::string& relative);
// Polls `done` every 10 ms until it holds or `timeout` has passed; the
// last look decides. The default is generous: on a busy machine things are
// late, not wrong, and a passing test never waits for it.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// True once `pid` has exited: gone, or a zombie waiting for its reaper.
bool ProcessGone(pid_t pid);
// A fresh directory under the system's temporary folder, removed by the
// destructor.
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
#define VELTRA_REQUIRE_TOOL(name) \
  VELTRA_REQUIRE(::veltra::testing::HaveTool(name), std::string("needs ") + (name) + " on PATH")
#define VELTRA_REQUIRE_SHARED(path) \
  VELTRA_REQUIRE(std::filesystem::exists(path), "test vectors not found at " + (path).string())
