// The palette and the help screen in the built program, driven by real key
// bytes in tmux against the local test service.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/tui/app/app_tmux_testing.h"

namespace veltra::tui {
namespace {

// Display columns of UTF-8 text that holds no wide characters.
int Columns(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

class PaletteTmuxTest : public testutil::AppTmuxFixture {
 protected:
  void See(const std::string& text) { ASSERT_TRUE(tmux().WaitFor(text)) << text << "\n" << Dump(); }
  void Run(const std::string& line) {
    Keys({":"});
    See("enter run \u00B7 esc cancel \u00B7 tab complete");
    Text(line);
    Keys({"Enter"});
  }
  bool Ended() { return tmux().WaitFor("[exit 0]"); }
};

TEST_F(PaletteTmuxTest, CompleteRunAndRefuse) {
  StartService();
  StartApp(80, 24);
  See("Veltra VPN");
  Keys({":"});
  See("connect \u00B7 servers \u00B7 settings \u00B7 help");
  See("enter run \u00B7 esc cancel \u00B7 tab complete");
  Text("se");
  Keys({"Tab"});
  Text("x");  // after the blank that completion added (tmux drops a trailing one)
  See(":servers x");
  Keys({"Enter"});
  See("enter connect \u00B7 i info");  // the Servers pane, its content focused

  Run(" zz");
  See("unknown command: zz");

  Run("settings kill-switch off");
  See("kill switch off: if the tunnel drops, traffic leaves in the clear");
  EXPECT_NE(ConfigText().find("\"kill_switch\": false"), std::string::npos) << ConfigText();
  Run("settings Theme dark");
  See("unknown setting: Theme");
  EXPECT_EQ(ConfigText().find("dark"), std::string::npos) << ConfigText();

  Run("quit");
  EXPECT_TRUE(Ended()) << Dump();
}

TEST_F(PaletteTmuxTest, HelpAlignsAndQClosesIt) {
  StartService();
  StartApp(100, 40);
  See("Veltra VPN");
  Keys({"?"});
  See("  Commands");
  // Every description starts in column 25.
  const auto screen = tmux().Screen();
  int rows = 0;
  for (const char* what : {"switch pane (header)", "move from the header into the pane", "disconnect",
                           "filter the server list", "command palette", "quit (asks first"}) {
    for (const auto& line : screen) {
      const size_t at = line.find(what);
      if (at == std::string::npos) continue;
      EXPECT_EQ(Columns(line.substr(0, at)), 24) << line;
      ++rows;
      break;
    }
  }
  EXPECT_EQ(rows, 6) << Dump();
  See("Root actions run through the privilege helper (sudo, doas or pkexec).");

  Keys({"q"});
  ASSERT_TRUE(veltra::testing::WaitUntil([&] {
    return veltra::testing::RowsWith(tmux().Screen(), "  Commands").empty();
  })) << Dump();
  See("Veltra VPN");
  EXPECT_TRUE(veltra::testing::RowsWith(tmux().Screen(), "[exit").empty()) << "q only closed the help";
}

// A full palette line on the smallest screen scrolls inside its line: the
// frame stays 16 lines with the header on the first.
TEST_F(PaletteTmuxTest, LongLineOnTheSmallestScreen) {
  StartService();
  StartApp(56, 16);
  See("Veltra VPN");
  Keys({":"});
  See("tab complete");
  const std::string line(79, 'x');
  Text(line + "y");
  See("xy");
  const auto screen = tmux().Screen();
  EXPECT_EQ(screen.size(), 16u) << Dump();
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.front().rfind("Veltra VPN", 0), 0u) << Dump();
}

}  // namespace
}  // namespace veltra::tui
