// Leftovers of killed test runs: what a gone maker left is removed, what a
// running one (this very process) made stays, and so does what records no
// maker.
#include "testing/support/leftovers.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/support.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;

// A process that has ended: read while it is a zombie, then reaped.
Owner GoneOwner() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  const std::optional<Owner> owner = Owner::Of(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return owner.value_or(Owner{});
}

struct Case {
  const char* what;
  std::optional<Owner> owner;  // none: records no maker
  bool removed;
};

std::vector<Case> Cases() {
  const Owner self = Owner::Self();
  return {
      {"its maker is gone", GoneOwner(), true},
      {"its maker runs", self, false},
      {"its pid was given to another process", Owner{self.pid, self.start + 1}, true},
      {"it records no maker", std::nullopt, false},
  };
}

TEST(Leftovers, OwnerIsThisProcess) {
  const Owner self = Owner::Self();
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_TRUE(self.Alive());
  const auto parsed = Owner::Parse(self.Stamp());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->pid, self.pid);
  EXPECT_EQ(parsed->start, self.start);
  for (const char* junk : {"", "12", ".5", "12.", "12.x", "-3.4", "0.4", "1.2.3"}) {
    EXPECT_FALSE(Owner::Parse(junk).has_value()) << junk;
  }
}

TEST(Leftovers, FoldersOfGoneRunsAreRemoved) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::string stamp = c.owner ? c.owner->Stamp() + "-" : "";
    std::string tmpl = (fs::temp_directory_path() / ("veltra-test-" + stamp + "XXXXXX")).string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    WriteFile(dir / "file", "x");
    fs::create_directories(dir / "sub");
    RemoveLeftoverFolders();
    EXPECT_EQ(fs::exists(dir), !c.removed);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

TEST(Leftovers, AccountsOfGoneRunsAreRemoved) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("useradd");
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::string name = "vltleft" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    ASSERT_TRUE(
        core::RunChecked({"useradd", "--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin",
                          "--comment", c.owner ? OwnerComment(*c.owner) : std::string("a person"), name}));
    RemoveLeftoverUsers();
    EXPECT_EQ(::getpwnam(name.c_str()) == nullptr, c.removed);
    EXPECT_TRUE(RemoveUser(name));
  }
}

// Only the kind of account a test makes goes, whatever its comment claims
// (anyone may give their own account any comment with chfn): a system
// account whose home is none or in a test's folder. Any other is named.
TEST(Leftovers, OnlyAccountsOfTheHarnessKindAreRemoved) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("useradd");
  const TempDir tmp;
  const fs::path in_test_folder = tmp.path() / "home";
  struct AccountCase {
    const char* what;
    bool system;
    std::string home;  // empty: useradd's default, never created
    bool removed;
  };
  const AccountCase cases[] = {
      {"a system account with no home", true, "", true},
      {"a system account whose home is in a test's folder", true, in_test_folder.string(), true},
      {"a login account, its home in a test's folder", false, in_test_folder.string(), false},
      {"a system account whose home is a folder elsewhere", true, fs::temp_directory_path().string(), false},
      {"a system account whose home climbs out of a test's folder", true, (tmp.path() / ".." / "..").string(), false},
  };
  fs::create_directories(in_test_folder);
  const Owner gone = GoneOwner();
  int n = 0;
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "vltkind" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    std::vector<std::string> argv = {"useradd", "--user-group", "--no-create-home", "--shell",
                                     "/bin/sh", "--comment",    OwnerComment(gone)};
    if (c.system) argv.push_back("--system");
    if (!c.home.empty()) {
      argv.push_back("--home-dir");
      argv.push_back(c.home);
    }
    argv.push_back(name);
    ASSERT_TRUE(core::RunChecked(argv));
    const LeftoverUsers swept = RemoveLeftoverUsers();
    EXPECT_EQ(::getpwnam(name.c_str()) == nullptr, c.removed);
    EXPECT_EQ(std::ranges::count(swept.kept, name), c.removed ? 0 : 1) << "named as left";
    EXPECT_TRUE(RemoveUser(name));
  }
}

}  // namespace
}  // namespace veltra::testing
