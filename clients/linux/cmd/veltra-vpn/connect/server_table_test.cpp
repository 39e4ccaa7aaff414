#include "veltra-vpn/connect/server_table.h"

#include <gtest/gtest.h>

#include "models/server_testing.h"
#include "platform/cells/width.h"
#include "testing/support/support.h"
#include "ui/color.h"
#include "ui/live/recorder_testing.h"

namespace veltra::cmd {
namespace {

using live::testing::Recorder;
using models::testing::Server;

// Colour output on or off for one test, as it was afterwards.
class Colour {
 public:
  // The initializer reads the old setting before the body changes it; the destructor puts that
  // value back even when an ASSERT leaves the test early.
  explicit Colour(bool on) : was_(ui::ColorEnabled()) { ui::SetColorEnabled(on); }
  ~Colour() { ui::SetColorEnabled(was_); }
  // A copy would restore the setting a second time, at the end of its own lifetime.
  Colour(const Colour&) = delete;
  Colour& operator=(const Colour&) = delete;

 private:
  bool was_;
};

TEST(ServerTable, RowAndHeaderText) {
  Colour off(false);
  // A load of 0.45 gives 45%, which draws four marks because the bar counts full tens only.
  auto s = Server("de-ber-01", {.location = "de", .city = "Berlin", .load = 0.45, .ip = "192.0.2.1"});
  s.PQEnabled = true;
  s.P2PEnabled = true;
  EXPECT_EQ(serverTableHeaderLine(), "    Country  City             Load            Latency     ID");
  EXPECT_EQ(serverRowLine({"de-ber-01"}, {{"de-ber-01", 23}}, s),
            "  * DE       Berlin           ####...... 45%  23 ms       de-ber-01 [PQ] [P2P]");
  // The three-letter location is shown as "--". The city has 21 cells in a column of 17, so the
  // load bar follows it without a gap, and the empty latency map gives "-".
  EXPECT_EQ(
      serverRowLine({}, {},
                    Server("x", {.location = "deu", .city = "A very long city name", .load = 0.1, .ip = "192.0.2.1"})),
      "    --       A very long city name#......... 10%  -           x");
  // Numbered, header and rows start their columns at the same place.
  const std::string numbered = "  1" + serverRowLine({}, {}, s);
  EXPECT_EQ(("   " + serverTableHeaderLine()).find("Country"), 7u);
  EXPECT_EQ(numbered.find("DE"), 7u);
}

TEST(ServerTable, LoadAndLatencyColours) {
  Colour on(true);
  struct Load {
    double load;
    std::string bar, pct;
    std::string_view role;
  };
  // Fractions of a percent are dropped, not rounded: 0.999 reads 99% with nine marks, and 0.495
  // reads 49%, which still has the colour of a low load, while 0.5 has the next one. At 1.5 the
  // bar is full but the figure stays 150%.
  const Load loads[] = {
      {0.999, "#########.", "99%", ui::Danger}, {0.495, "####......", "49%", ui::Success},
      {0.5, "#####.....", "50%", ui::Warning},  {0.0, "..........", "0%", ui::Success},
      {1.5, "##########", "150%", ui::Danger},  {0.8, "########..", "80%", ui::Danger},
  };
  for (const auto& l : loads) {
    const std::string row =
        serverRowLine({}, {}, Server("x", {.location = "de", .city = "C", .load = l.load, .ip = "192.0.2.1"}));
    EXPECT_NE(row.find(l.bar + " " + ui::Colored(l.role, l.pct)), std::string::npos) << l.load << ": " << row;
  }
  // The pairs 59 and 60, 149 and 150 sit on either side of the two limits.
  const std::pair<int64_t, std::string_view> latencies[] = {
      {1, ui::Success}, {59, ui::Success}, {60, ui::Warning}, {149, ui::Warning}, {150, ui::Danger}};
  for (const auto& [ms, role] : latencies) {
    EXPECT_EQ(formatLatency({{"x", ms}}, "x"), ui::Colored(role, std::to_string(ms) + " ms")) << ms;
  }
  // A latency stored for another id must not show up in this server's row.
  EXPECT_EQ(formatLatency({{"y", 5}}, "x"), ui::Colored(ui::Dim, "-"));
  // A negative percentage is clamped to an empty bar.
  EXPECT_EQ(loadIndicator(-5), "..........");
}

TEST(ServerTable, OutsideTextIsDrawnSanitised) {
  Colour off(false);
  auto s =
      Server("id\033[31m", {.location = "d\033", .city = "Ber\033]0;owned\007lin\r\n", .load = 0.1, .ip = "192.0.2.1"});
  const std::string row = serverRowLine({}, {}, s);
  // Searches the whole row, so the id, the country and the city are covered at once. A line break
  // left in any of them would split the row and upset the live region's line count.
  EXPECT_EQ(row.find_first_of("\033\007\r\n"), std::string::npos) << row;
  // The printable remains of the sequence stay in the name; only its control characters are gone.
  EXPECT_NE(row.find("Ber]0;ownedlin"), std::string::npos) << row;
}

TEST(ServerTable, OrderByLocationThenCity) {
  const std::vector<models::ServerInfo> in = {
      Server("1", {.location = "se", .city = "Stockholm", .load = 0.1, .ip = "192.0.2.1"}),
      Server("2", {.location = "de", .city = "Frankfurt", .load = 0.1, .ip = "192.0.2.1"}),
      Server("3", {.location = "de", .city = "Berlin", .load = 0.1, .ip = "192.0.2.1"}),
      Server("4", {.location = "DE", .city = "Zwickau", .load = 0.1, .ip = "192.0.2.1"}),
      Server("5", {.location = "ch", .city = "Zurich", .load = 0.1, .ip = "192.0.2.1"})};
  // Ids number the input positions, so the expected list reads as the new order: within "de",
  // Berlin (3) moves ahead of Frankfurt (2).
  auto out = orderServers(in);
  std::vector<std::string> ids;
  for (const auto& s : out) ids.push_back(s.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "5", "3", "2", "1"}));  // bytes: "DE" before "ch"
  // The sort works on a copy, so the caller's first entry is still the first.
  EXPECT_EQ(in[0].ID, "1");
}

TEST(ServerTable, LatencySummary) {
  std::vector<std::string> ten;
  Latencies seven;
  for (int i = 0; i < 10; ++i) {
    ten.push_back("s" + std::to_string(i));
    // Only s0 to s6 get a latency, which leaves three of the ten unmeasured.
    if (i < 7) seven[ten.back()] = 20;
  }
  Latencies all = seven;
  for (const auto& id : ten) all[id] = 30;
  auto part = latencySummary(seven, ten);
  EXPECT_EQ(part.state, live::StateDone);
  EXPECT_EQ(part.detail, "7/10");
  auto full = latencySummary(all, ten);
  EXPECT_EQ(full.state, live::StateDone);
  // A complete measurement has nothing to add, so the detail is empty and no count appears.
  EXPECT_EQ(full.detail, "");
  auto none = latencySummary({}, ten);
  EXPECT_EQ(none.state, live::StateWarn);
  EXPECT_EQ(none.detail, "unavailable");
}

TEST(ServerTable, TargetsOnlyForServersWithAnAddress) {
  auto a = Server("a", {.location = "de", .city = "A", .load = 0.1, .ip = "2001:db8::1"});
  // Gives this server a probe port of its own; the third server sets none and is expected at 443.
  a.ObfuscationPort = 8443;
  auto targets = probeTargets({a, Server("b", {.location = "de", .city = "B", .load = 0.1}),
                               Server("c", {.location = "de", .city = "C", .load = 0.1, .ip = "192.0.2.1"})});
  // The server without an address is dropped and the others keep their order, so index 1 is "c".
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].ID, "a");
  EXPECT_EQ(targets[0].Host, "2001:db8::1");
  EXPECT_EQ(targets[0].Port, 8443);
  EXPECT_EQ(targets[1].Port, 443);
}

// Ten servers, seven with an address; the stand-in probe answers in two
// batches.
std::vector<models::ServerInfo> Ten() {
  std::vector<models::ServerInfo> v;
  for (int i = 0; i < 10; ++i)
    v.push_back(
        Server("s" + std::to_string(i),
               {.location = "de", .city = "C" + std::to_string(i), .load = 0.2, .ip = i < 7 ? "192.0.2.1" : ""}));
  return v;
}

probe::Results TwoBatches(std::span<const probe::Target> targets, const probe::BatchFn& on_batch) {
  probe::Results all, first, second;
  // Of seven targets, four go into the first batch and three into the second, so the progress
  // passes through 4/10 and stops at 7/10.
  for (size_t i = 0; i < targets.size(); ++i) (i < 4 ? first : second)[targets[i].ID] = 40;
  all = first;
  // Merged for the return value; the table itself takes its latencies from the two callbacks.
  all.insert(second.begin(), second.end());
  on_batch(first);
  on_batch(second);
  return all;
}

TEST(ServerTable, TallTerminalIsLiveLowOneIsPlain) {
  Colour off(false);
  std::vector<models::ServerInfo> thirty;
  for (int i = 0; i < 30; ++i)
    thirty.push_back(Server("s" + std::to_string(i), {.location = "de", .city = "C", .load = 0.2}));
  // Reports no batch, so the count stays at 0/30 in the live table.
  auto none = [](std::span<const probe::Target>, const probe::BatchFn&) { return probe::Results{}; };
  // Thirty rows plus the four lines renderServerTable adds make 34 the lowest height that goes
  // live.
  for (int height : {33, 34}) {
    auto rec = std::make_shared<Recorder>();
    renderServerTable({rec, live::testing::Terminal(100, height), none}, thirty, {}, true);
    const bool live = rec->All().find("measuring latency  0/30") != std::string::npos;
    EXPECT_EQ(live, height == 34) << height;
    // The capital letter tells the paths apart: "Measuring latency" is the plain step's title,
    // "measuring latency" the live progress line.
    EXPECT_EQ(rec->All().find("Measuring latency") != std::string::npos, height == 33) << height;
  }
}

TEST(ServerTable, PlainTimingStepThenTheTable) {
  Colour off(false);
  auto rec = std::make_shared<Recorder>();
  auto lat = renderServerTable({rec, live::testing::Pipe(), TwoBatches}, Ten(), {"s1"}, true);
  EXPECT_EQ(lat.size(), 7u);
  const std::string out = rec->All();
  EXPECT_EQ(out.substr(0, out.find('\n')), "Measuring latency... OK (7/10)");
  // An empty line closes the timing step. The header then has seven blanks: three for the number
  // column and four of its own.
  EXPECT_NE(out.find("\n\n       Country  City"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  2  * DE       C1 "), std::string::npos) << out;
  EXPECT_NE(out.find(" 40 ms "), std::string::npos) << out;
  // Row 10 has no address: its latency is "-" although the sweep has finished, and a load of 0.2
  // draws two marks.
  EXPECT_NE(out.find("\n 10    DE       C9               ##........ 20%  -           s9\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("measuring latency"), std::string::npos);

  auto silent = std::make_shared<Recorder>();
  // With nothing measured the step must say so, yet the table is still printed.
  auto nothing = [](std::span<const probe::Target>, const probe::BatchFn&) { return probe::Results{}; };
  renderServerTable({silent, live::testing::Pipe(), nothing}, Ten(), {}, false);
  EXPECT_NE(silent->All().find("unavailable"), std::string::npos) << silent->All();
  EXPECT_NE(silent->All().find("\n    Country"), std::string::npos) << "no number column when not numbered";
}

TEST(ServerTable, LiveTableFillsInAndKeepsTheProgressLine) {
  Colour off(false);
  auto rec = std::make_shared<Recorder>();
  size_t frames_before_batches = 0;
  auto sweep = [&](std::span<const probe::Target> targets, const probe::BatchFn& on_batch) {
    // The spinner keeps drawing while the probe is busy, batch or not.
    const size_t start = rec->Count();
    // The sweep holds the calling thread here, so the two further writes can only come from the
    // ticker. Without it the wait would fail.
    EXPECT_TRUE(testing::WaitUntil([&] { return rec->Count() >= start + 2; }));
    // Marks where the recording stood before the first batch; the writes are split at this point
    // below.
    frames_before_batches = rec->Count();
    return TwoBatches(targets, on_batch);
  };
  auto lat = renderServerTable({rec, live::testing::Terminal(120, 40), sweep}, Ten(), {}, true);
  EXPECT_EQ(lat.size(), 7u);
  const auto writes = rec->Writes();
  // Guards the split: something must have been written after the mark, which also makes
  // writes.back() valid.
  ASSERT_GT(writes.size(), frames_before_batches);
  std::string before_batches, after;
  for (size_t i = 0; i < writes.size(); ++i) (i < frames_before_batches ? before_batches : after) += writes[i];
  EXPECT_NE(before_batches.find("measuring latency  0/10"), std::string::npos);
  EXPECT_NE(after.find("measuring latency  4/10"), std::string::npos) << "no redraw after the first batch";
  // The committed frame: every row, the last one measured, and the progress
  // line for the three servers without an address.
  const std::string last = writes.back();
  // The count stays below ten because three servers had no target, so the progress line is part of
  // the last frame.
  EXPECT_NE(last.find("measuring latency  7/10"), std::string::npos) << last;
  EXPECT_NE(last.find("s6"), std::string::npos);
  EXPECT_EQ(last.find("measuring latency  4/10"), std::string::npos);
}

}  // namespace
}  // namespace veltra::cmd
