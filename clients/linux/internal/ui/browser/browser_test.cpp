/*
 * Checks Open with a PATH that points into a temporary directory, first with no xdg-open there and
 * then with a shell stub that records its arguments, so no real browser starts.
 */
#include "ui/browser/browser.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/support/support.h"

namespace veltra::browser {
namespace {

namespace fs = std::filesystem;

// Puts PATH back after each test, because setenv changes it for the whole process. A PATH that was
// unset comes back as an empty one.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override { old_path_ = std::getenv("PATH") ? std::getenv("PATH") : ""; }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }
  veltra::testing::TempDir tmp_;
  std::string old_path_;
};

TEST_F(BrowserTest, MissingOpener) {
  ::setenv("PATH", tmp_.path().c_str(), 1);
  auto st = Open("https://example.invalid/");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "xdg-open is not installed");
}

TEST_F(BrowserTest, ReturnsBeforeTheOpenerFinishes) {
  const fs::path stub = tmp_.path() / "xdg-open";
  const fs::path seen = tmp_.path() / "seen";
  const fs::path gate = tmp_.path() / "gate";
  // Waits until the test opens the gate, then records its arguments.
  std::ofstream(stub) << "#!/bin/sh\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.05; done\n"
                      << "printf '%s\\n' \"$@\" > '" << seen.string() << ".tmp'; mv '" << seen.string() << ".tmp' '"
                      << seen.string() << "'\n";
  fs::permissions(stub, fs::perms(0755));
  ::setenv("PATH", (tmp_.path().string() + ":/usr/bin:/bin").c_str(), 1);
  // The "&" and "$(id)" would be split off or run if a shell parsed the link on its way.
  const std::string url = "https://example.invalid/app/config/account?x=1&y=$(id)";
  ASSERT_TRUE(Open(url).has_value());
  EXPECT_FALSE(fs::exists(seen));  // returned while the opener still runs
  std::ofstream(gate) << "";
  // The stub writes to a temporary name and renames it, so once `seen` exists its content is
  // complete.
  veltra::testing::WaitUntil([&] { return fs::exists(seen); });
  std::ifstream in(seen);
  std::string got, extra;
  std::getline(in, got);
  EXPECT_EQ(got, url);  // one argument, passed as it is
  EXPECT_FALSE(std::getline(in, extra));
}

}  // namespace
}  // namespace veltra::browser
