// Leftovers of killed test runs: what a gone maker left is removed, what a
// running one (this very process) made stays, and so does what records no
// maker.
#include "testing/support/leftovers.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace veltra::testing
