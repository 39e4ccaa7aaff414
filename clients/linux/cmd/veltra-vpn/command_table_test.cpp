// The command table against the help text: every row with a usage line is
// listed by help, under the heading of the section it names.
#include "veltra-vpn/command_table.h"

#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ui/color.h"
#include "veltra-vpn/usage.h"

namespace veltra::cmd {
namespace {

TEST(CommandTable, HelpListsEveryRowWithAUsageLine) {
  ui::SetColorEnabled(false);
  const std::string help = usageText(commandTable());
  int listed = 0;
  std::set<std::string_view> sections;
  size_t last_heading = 0;
  for (const Command& c : commandTable()) {
    if (c.synopsis.empty()) continue;
    SCOPED_TRACE(c.words.front());
    const size_t at = help.find(fmt::format("\n  {:<18}  {}\n", c.synopsis, c.description));
    ASSERT_NE(at, std::string::npos) << help;
    // Under its own section's heading: no blank line between the two.
    const size_t heading = help.find(fmt::format("\n{}\n", c.section));
    ASSERT_NE(heading, std::string::npos) << help;
    EXPECT_LT(heading, at) << help;
    EXPECT_GT(help.find("\n\n", heading), at) << help;
    // The sections in the order of their first rows.
    if (sections.insert(c.section).second) {
      EXPECT_GT(heading, last_heading) << help;
      last_heading = heading;
    }
    ++listed;
  }
  EXPECT_GT(listed, 0);
}

}  // namespace
}  // namespace veltra::cmd
