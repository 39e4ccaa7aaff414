#include "veltra-vpn/connect/server_picker.h"

#include <gtest/gtest.h>

#include "core/console.h"
#include "models/server_testing.h"
#include "ui/color.h"
#include "ui/live/recorder_testing.h"
#include "veltra-vpn/common/input_testing.h"
#include "veltra-vpn/connect/servers_testing.h"

namespace veltra::cmd {
namespace {

using live::testing::Recorder;
using models::testing::Server;

// Rows as shown: at (ch, Zurich), de-ber (de, Berlin), de-fra (de, Frankfurt).
const std::vector<models::ServerInfo> kServers = {Server("de-fra", {.location = "de", .city = "Frankfurt"}),
                                                  Server("off", {.location = "aa", .city = "Off", .online = false}),
                                                  Server("ch-zrh", {.location = "ch", .city = "Zurich"}),
                                                  Server("de-ber", {.location = "de", .city = "Berlin"})};

// Calls back with no batch, so the timing step ends as "unavailable" and the latency cells read
// "-".
probe::Results NoProbe(std::span<const probe::Target>, const probe::BatchFn&) { return {}; }

// The picker over a pipe with its output (table, prompts and warnings) in
// one recorder.
struct Picked {
  std::string id;
  std::string out;
};
Picked Pick(const std::string& input, const ServerList& list = ServersOf(kServers), Favorites fav = {},
            ui::Caps caps = live::testing::Pipe()) {
  // Colour is a process-wide switch. It is saved here and put back after the run, and switched off
  // so that rows can be compared without escape codes.
  const bool color = ui::ColorEnabled();
  ui::SetColorEnabled(false);
  auto rec = std::make_shared<Recorder>();
  // Warnings and blank lines go through core::Out while the table writes to the output it was
  // given. Pointing both at one recorder keeps them in the order they were written.
  auto old = core::SetOutSink(rec);
  PipeInput in(input);
  std::string id = pickServerFrom({list, [fav] { return fav; }, in.reader(), {rec, caps, NoProbe}});
  core::SetOutSink(old);
  ui::SetColorEnabled(color);
  return {id, rec->All()};
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Picker, AnswersUntilOneIsValid) {
  struct Case {
    std::string input;
    std::string id;
    size_t out_of_range, not_valid;
  };
  // In the second row's longer case, 0, 4 and -1 parse but lie outside 1 to 3, which makes three
  // range warnings before +2 picks Berlin. A lone "+" is neither a number nor an id, while "-"
  // passes as an id.
  const Case cases[] = {
      {"1\n", "ch-zrh", 0, 0},  // the first row as shown, not as listed
      {"3\n", "de-fra", 0, 0},     {"0\n4\n-1\n+2\n", "de-ber", 3, 0},
      {"  2  \n", "de-ber", 0, 0}, {"a b\nde ber\nxx-9\n", "xx-9", 0, 2},  // an id need not be in the list
      {"003\n", "de-fra", 0, 0},   {"99999999999999999999\n", "99999999999999999999", 0, 0},  // beyond 64 bits: an id
      {"+\n-\n", "-", 0, 1},       {"de_ber\n1\n", "ch-zrh", 0, 1},
  };
  for (const auto& c : cases) {
    auto p = Pick(c.input);
    EXPECT_EQ(p.id, c.id) << c.input;
    EXPECT_EQ(Count(p.out, "  Out of range.\n"), c.out_of_range) << c.input;
    EXPECT_EQ(Count(p.out, "  Not a valid selection.\n"), c.not_valid) << c.input;
    // Each refused answer brings the question back once, and the accepted one needs one prompt of
    // its own.
    EXPECT_EQ(Count(p.out, "Select [1-3] or server id: "), c.out_of_range + c.not_valid + 1) << c.input;
  }
}

TEST(Picker, LoadsThenShowsTheOnlineServersNumbered) {
  auto p = Pick("1\n", ServersOf(kServers), {"de-fra"});
  // The loading step counts the whole list, offline server included; the prompt further down
  // offers only three rows.
  EXPECT_EQ(p.out.substr(0, p.out.find('\n')), "Loading servers... OK (4 servers)");
  EXPECT_NE(p.out.find("\nMeasuring latency... unavailable\n"), std::string::npos) << p.out;
  // The number takes three cells, then come two spaces, the favorite mark or a blank, and one more
  // space before the country.
  const size_t zurich = p.out.find("\n  1    CH       Zurich");
  const size_t berlin = p.out.find("\n  2    DE       Berlin");
  const size_t frankfurt = p.out.find("\n  3  * DE       Frankfurt");
  EXPECT_NE(zurich, std::string::npos) << p.out;
  EXPECT_LT(zurich, berlin) << p.out;
  EXPECT_LT(berlin, frankfurt) << p.out;
  EXPECT_EQ(p.out.find("Off"), std::string::npos) << "an offline server was listed";
  // The last row ends with its id; the blank line after it is the picker's own.
  EXPECT_NE(p.out.find(" de-fra\n\nSelect [1-3] or server id: "), std::string::npos) << p.out;
}

TEST(Picker, ManyServersWithHostileNames) {
  std::vector<models::ServerInfo> many;
  // Counting cities from 100000 gives them equal length, so byte order matches number order and
  // row 5000 is s4999.
  for (int i = 0; i < 5000; ++i) {
    many.push_back(Server("s" + std::to_string(i),
                          {.location = "de", .city = "C\033[2J\033]0;x\007" + std::to_string(100000 + i) + "\r"}));
  }
  // Fifty lines are far too few for 5000 rows, so even this terminal gets the plain table.
  auto p = Pick("5000\n", ServersOf(many), {}, live::testing::Terminal(120, 50));
  EXPECT_EQ(p.id, "s4999");
  EXPECT_EQ(p.out.find('\007'), std::string::npos);
  EXPECT_EQ(p.out.find("\033]0;"), std::string::npos);
  EXPECT_EQ(p.out.find("\033[2J"), std::string::npos);
  // The last row, whole on its line: the city's carriage return is gone.
  const size_t row = p.out.find("\n5000    DE       C[2J]0;x104999");
  ASSERT_NE(row, std::string::npos) << p.out.substr(p.out.size() - 300);
  // Only the control characters are dropped; "[2J" and "]0;x" are printable and stay as part of
  // the city. The cleaned name has 14 cells, so three spaces pad it to 17.
  EXPECT_EQ(p.out.substr(row + 1, p.out.find('\n', row + 1) - row - 1),
            "5000    DE       C[2J]0;x104999   .......... 0%   -           s4999");
  EXPECT_NE(p.out.find("Select [1-5000] or server id: "), std::string::npos);
}

using PickerDeathTest = ::testing::Test;

// The fatal line goes to the standard error the process started with; a
// death test child that starts afresh has the captured one there.
TEST(PickerDeathTest, EndsThroughTheFatalPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ServerList broken = [] { return core::Result<std::vector<models::ServerInfo>>(core::Fail("HTTP 502")); };
  EXPECT_EXIT(Pick("1\n", broken), ::testing::ExitedWithCode(1), "Error: HTTP 502");
  EXPECT_EXIT(Pick("1\n", ServersOf({Server("a", {.location = "de", .city = "A", .online = false}),
                                     Server("b", {.location = "de", .city = "B", .online = false})})),
              ::testing::ExitedWithCode(1), "Error: no servers are online right now");
  // Blanks are trimmed to an empty answer, which has its own message, unlike the end of input
  // below.
  EXPECT_EXIT(Pick("   \n"), ::testing::ExitedWithCode(1), "Error: no server selected");
  // The 0 is refused with a warning, and it is the next prompt that meets the end of input. The
  // loop therefore stops when the answers run out.
  EXPECT_EXIT(Pick("0\n"), ::testing::ExitedWithCode(1), "Error: Input ended before the command finished.");
  EXPECT_EXIT(Pick(""), ::testing::ExitedWithCode(1), "Error: Input ended before the command finished.");
}

TEST(Picker, RowNumbers) {
  // INT64_MAX still parses and one more does not. Signs without digits, a second sign and an
  // exponent are refused.
  const std::pair<std::string_view, std::optional<int64_t>> cases[] = {
      {"7", 7},
      {"+2", 2},
      {"-3", -3},
      {"0012", 12},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"+-1", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseRowNumber(text), want) << text;
}

}  // namespace
}  // namespace veltra::cmd
