/*
 * Tests checkDependencies against a search path made of stub tools, with the error sink swapped to
 * capture the warning. A missing resolver tool may only warn, while a missing required tool must
 * end the process.
 */
#include "veltra-vpn/common/checks.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/console_testing.h"
#include "testing/support/support.h"

namespace veltra::cmd {
namespace {

// A search path holding exactly these (do-nothing) executables.
class FakePath {
 public:
  explicit FakePath(std::initializer_list<const char*> tools) {
    for (const char* t : tools) {
      const auto p = dir_.path() / t;
      std::ofstream(p) << "#!/bin/sh\nexit 0\n";
      std::filesystem::permissions(p, std::filesystem::perms(0755));
    }
    const char* old = getenv("PATH");
    old_ = old ? old : "";
    // Replaces the path instead of extending it, so tools installed on the host cannot satisfy a
    // lookup.
    setenv("PATH", dir_.path().c_str(), 1);
  }
  // The old path is back before dir_, a member, is destroyed.
  ~FakePath() { setenv("PATH", old_.c_str(), 1); }

 private:
  veltra::testing::TempDir dir_;
  std::string old_;
};

TEST(ChecksTest, DependenciesPresent) {
  auto cap = std::make_shared<core::testing::TextSink>();
  auto old = core::SetErrSink(cap);
  {
    FakePath path({"wg-quick", "nft", "ip", "resolvectl"});
    checkDependencies();
  }
  {
    FakePath path({"wg-quick", "nft", "ip"});
    checkDependencies();
  }
  core::SetErrSink(old);
  // Only the second run, without a resolver tool, warns.
  EXPECT_EQ(cap->Text().rfind("Warning: no DNS resolver integration found (need 'resolvconf' or systemd-resolved's "
                              "'resolvectl'). Connecting with a DNS setting may fail. ",
                              0),
            0u)
      << cap->Text();
  // Both runs share the sink, so a first newline at the very end proves that one line was written
  // in all.
  EXPECT_EQ(cap->Text().find('\n'), cap->Text().size() - 1) << cap->Text();
}

TEST(ChecksDeathTest, MissingToolIsFatal) {
  // Each list leaves out one required tool: wg-quick, then nft, then ip.
  for (auto tools : {std::initializer_list<const char*>{"nft", "ip"}, {"wg-quick", "ip"}, {"wg-quick", "nft"}}) {
    // Made out here: the child's exit runs no destructor that would remove it.
    FakePath path(tools);
    EXPECT_EXIT(checkDependencies(), ::testing::ExitedWithCode(1), "");
  }
}

}  // namespace
}  // namespace veltra::cmd
