// `status --watch` in a real terminal: a private tmux server runs the built
// program as an ordinary user, in a network namespace of its own, and the
// test ends it with Ctrl+C.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/support/support.h"
#include "testing/support/tmux.h"

namespace veltra::cmd {
namespace {

namespace fs = std::filesystem;
using veltra::testing::DumpScreen;
using veltra::testing::RowsWith;

constexpr uid_t kNobody = 65534;

// The view drawn at the top of the pane, where an erase to the end of the
// screen clears it all: tmux, as it does by default, then copies the screen
// into its scroll-back, which Screen reads too.
TEST(StatusWatchTmux, CtrlCLeavesTheLastFrameOnce) {
  VELTRA_REQUIRE_ROOT();  // the namespace and the change of user
  VELTRA_REQUIRE_TOOL("tmux");
  VELTRA_REQUIRE_TOOL("setpriv");
  VELTRA_REQUIRE_TOOL("unshare");
  veltra::testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  // A copy the other user can reach whatever the build tree's modes are.
  const fs::path program = veltra::testing::CopyForOthers(VELTRA_CLI_PATH, dir.path());
  ASSERT_FALSE(program.empty());
  const fs::path home = dir.path() / "home";
  fs::create_directory(home);
  ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);

  veltra::testing::Tmux t;
  const std::string run = "unshare -n setpriv --reuid=" + std::to_string(kNobody) +
                          " --regid=" + std::to_string(kNobody) + " --clear-groups env -i HOME='" + home.string() +
                          "' PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 '" + program.string() + "' status --watch";
  ASSERT_TRUE(t.Start("watch", "trap 'echo [trap]' INT; " + run + "; echo \"[exit $?]\"; sleep 120", 80, 24));
  ASSERT_TRUE(t.Cmd({"set-option", "-g", "scroll-on-clear", "on"}));
  ASSERT_TRUE(t.WaitFor("Ctrl+C to exit")) << DumpScreen(t.Screen());
  ASSERT_TRUE(t.SendKeys({"C-c"}));
  ASSERT_TRUE(t.WaitFor("[exit 130]")) << DumpScreen(t.Screen());

  const auto screen = t.Screen();
  EXPECT_EQ(RowsWith(screen, "Connection Status").size(), 1u) << DumpScreen(screen);
  EXPECT_EQ(RowsWith(screen, "Ctrl+C to exit").size(), 1u) << DumpScreen(screen);
  // The terminal's echo of the key went with the redraw.
  EXPECT_TRUE(RowsWith(screen, "^C").empty()) << DumpScreen(screen);
  EXPECT_TRUE(t.CursorVisible());
}

}  // namespace
}  // namespace veltra::cmd
