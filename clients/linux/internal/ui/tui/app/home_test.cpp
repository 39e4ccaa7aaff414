// The Home pane: the hero's layout at narrow and wide widths, the country
// block's art and caption, the Connection card in each state, the tags,
// uptime and byte counts, and the session log's share of the body.
#include "ui/tui/app/home.h"

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "platform/style/layout.h"
#include "ui/geo/geo.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using platform::cells::StripEscapes;
using testutil::ColourOn;
using testutil::TestUI;

// Strips the styling line by line, so that expectations can be written as bare text and indexed by
// row.
std::vector<std::string> Plain(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& l : splitLines(text)) out.push_back(StripEscapes(l));
  return out;
}

// Brings the link up with fixed figures: 3 MB received at 2048 B/s, 1500 bytes sent at 10 B/s, and
// a start 61 seconds ago, which the card shows as 00:01:01. The tunnel record is left alone, so a
// test sets it separately.
void Up(TestUI& ui) {
  ui.m.tunnel.link = linkState{true, "10.66.0.2", 3 << 20, 1500, 2048, 10, ui.clock};
  ui.m.tunnel.upSince = ui.clock - std::chrono::seconds(61);
}

TEST(HomeTest, HeroLayout) {
  // One cell under kWideHome, the widest screen that still stacks the block on the card.
  TestUI ui(77, 24);
  const std::string card = connectionCard(ui.m);
  EXPECT_EQ(Plain(card), (std::vector<std::string>{"Connection", StripEscapes(rule(30)), "Status    Disconnected",
                                                   "Public IP \u2014", "Traffic   not protected", "",
                                                   "[KS] [DNS] [PAD] [PQ]", "", "press c to connect"}));
  // Narrow: the block above the card when it gets 5 rows or more.
  EXPECT_EQ(splitLines(viewHero(ui.m, 20)).size(), 10u + 9u);
  // The card has 8 line breaks, so a height of 14 leaves 14 - 8 - 2 = 4 rows, one too few for the
  // block.
  EXPECT_EQ(viewHero(ui.m, 14), card);

  // Wide: an 86-cell column with an 84-cell block, then the 32-cell card.
  ui.Resize(120, 30);
  ui.m.who.answer = models::WhoAmI{.IP = "203.0.113.9", .Country = "DE"};
  const auto hero = Plain(viewHero(ui.m, 20));
  ASSERT_EQ(hero.size(), 20u);
  for (const auto& l : hero) EXPECT_EQ(platform::cells::Width(l), 118) << l;
  EXPECT_EQ(hero[0].substr(hero[0].size() - 32), platform::cells::Pad("Connection", 32));
  // The same size viewHero asks for: 120 - 36 cells wide, and 20 lines less the caption.
  const auto outline = geo::Outline("DE", 84, 19);
  ASSERT_EQ(outline.size(), 19u);
  EXPECT_EQ(hero[3].substr(0, hero[3].size() - 32), platform::cells::Pad(outline[3], 86));
  // The caption is 16 cells wide, so centring it in 84 leaves (84 - 16) / 2 = 34 blanks before it.
  EXPECT_EQ(platform::cells::StripEscapes(hero[19]).find("you  Germany  DE"), 34u);
}

TEST(HomeTest, CountryBlockArtAndCaption) {
  ColourOn colour;
  TestUI ui(80, 24);
  // Each call is one short of a single limit, width 8 here and height 2 next, with the other
  // dimension large enough.
  EXPECT_EQ(countryBlock(ui.m, 7, 10), "");
  EXPECT_EQ(countryBlock(ui.m, 8, 1), "");
  EXPECT_EQ(Plain(countryBlock(ui.m, 10, 3)),
            (std::vector<std::string>{std::string(10, ' '), std::string(10, ' '), "country unknown"}))
      << "no country: blank rows; a caption wider than the block is left whole";

  // No Unicode, or a code the atlas has no shape for: the boxed code in
  // the middle rows, red while down and green while up.
  for (const auto& [unicode, code] : std::vector<std::pair<bool, std::string>>{{false, "DE"}, {true, "ZZ"}}) {
    // Both pairs must end at the boxed code: the first skips the outline lookup, the second gets
    // an empty outline back.
    ui.m.screen.unicode = unicode;
    ui.m.who.answer = models::WhoAmI{.IP = "203.0.113.9", .Country = code};
    ui.m.tunnel.link.Up = false;
    // Seven lines are six of art and the caption. The box is 6 cells wide, so centring in 12 puts
    // 3 plain blanks on either side of the coloured text.
    auto lines = splitLines(countryBlock(ui.m, 12, 7));
    ASSERT_EQ(lines.size(), 7u);
    const std::string box = "| " + code + " |";
    EXPECT_EQ(lines[0], "            ");
    EXPECT_EQ(lines[2], "   " + errStyle.Render(box) + "   ") << code;
    EXPECT_EQ(lines[4], "            ");
    ui.m.tunnel.link.Up = true;
    lines = splitLines(countryBlock(ui.m, 12, 7));
    EXPECT_EQ(lines[2], "   " + okStyle.Render(box) + "   ");
    // The caption starts in column 0 because it leaves no room for centring in 12 cells.
    EXPECT_EQ(StripEscapes(lines[6]).find("exit  "), 0u) << lines[6];
  }

  // A failed lookup after a good one keeps the art and the address.
  ui.m.screen.unicode = true;
  // The answer and the error are set together: the art and the card's address read the answer, the
  // caption checks the error first.
  ui.m.who.answer = models::WhoAmI{.IP = "203.0.113.9", .Country = "DE"};
  ui.m.who.err = core::Error("request failed");
  const auto block = Plain(countryBlock(ui.m, 40, 8));
  EXPECT_EQ(block[7], platform::style::Center("cannot reach the API", 40));
  EXPECT_EQ(block[3], platform::style::Center(geo::Outline("DE", 40, 7)[3], 40));
  EXPECT_NE(StripEscapes(connectionCard(ui.m)).find("Public IP 203.0.113.9"), std::string::npos);
  // The error is still set here, which shows that loading takes precedence over it.
  ui.m.who.loading = true;
  EXPECT_EQ(Plain(countryBlock(ui.m, 40, 8))[7], platform::style::Center("locating\u2026", 40));
}

TEST(HomeTest, CardStates) {
  struct Case {
    const char* name;
    // Applied to a fresh TestUI for each case, so no state carries over from one to the next.
    std::function<void(TestUI&)> set;
    std::vector<std::string> want;  // the card's lines after the heading and rule
  } cases[] = {
      {"blocked: kill switch armed, link down",
       [](TestUI& u) { u.m.tunnel.status = tunnel::PublicStatus{.killswitch_active = true}; },
       {"Status    Blocked", "Public IP \u2014", "Traffic   not protected", "", "[KS] [DNS] [PAD] [PQ]", "",
        "Traffic is blocked.", "press d to clear it"}},
      {"connected, busy, multi-hop without a city",
       [](TestUI& u) {
         Up(u);
         u.m.busy.label = "Disconnecting";
         // A server id is set as well, to show that a multi-hop record gives a Route row and no
         // Server row. Without a city the route reads "multi-hop".
         u.m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0", .server_id = "x", .multi_hop = true};
       },
       {"Status    Disconnecting\u2026", "Route     multi-hop", "Public IP \u2014", "Tunnel    10.66.0.2",
        "Uptime    00:01:01", "Down      3.0 MB  2.0 KB/s", "Up        1.5 KB  10 B/s", "", "[KS] [DNS] [PAD] [PQ]",
        ""}},
      {"single hop with a city but no id: no Server row; settings changed",
       [](TestUI& u) {
         Up(u);
         // An empty address removes the Tunnel row entirely instead of showing a dash.
         u.m.tunnel.link.Addr = "";
         u.m.settings.dirty = true;
         u.m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0", .city = "Berlin"};
       },
       {"Status    Connected", "Public IP \u2014", "Uptime    00:01:01", "Down      3.0 MB  2.0 KB/s",
        "Up        1.5 KB  10 B/s", "", "[KS] [DNS] [PAD] [PQ]", "", "Settings changed.", "reconnect to apply them"}},
      {"server named by its city",
       [](TestUI& u) {
         Up(u);
         // With both an id and a city recorded, the city is what the Server row shows.
         u.m.tunnel.status =
             tunnel::PublicStatus{.interface = "veltravpn0", .server_id = "de-ber-01", .city = "Berlin"};
         u.m.who.answer = models::WhoAmI{.IP = "203.0.113.9", .Country = "DE"};
       },
       {"Status    Connected", "Server    Berlin", "Public IP 203.0.113.9", "Tunnel    10.66.0.2", "Uptime    00:01:01",
        "Down      3.0 MB  2.0 KB/s", "Up        1.5 KB  10 B/s", "", "[KS] [DNS] [PAD] [PQ]", ""}},
  };
  for (const auto& c : cases) {
    TestUI ui;
    c.set(ui);
    auto lines = Plain(connectionCard(ui.m));
    // Compares whole cards, so a row too many, a row missing or a changed order fails the case
    // too.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.want) << c.name;
  }
}

TEST(HomeTest, TagsAndStatusColours) {
  ColourOn colour;
  TestUI ui;
  // Both options are on before the link is up, so the first check proves that the link, not the
  // configuration alone, lights DNS and PAD.
  ui.cfg.DNSBlocking = ui.cfg.Padding = true;
  auto tags = [](bool ks, bool dns, bool pad, bool pq) {
    return tagStyle(ks).Render("[KS]") + " " + tagStyle(dns).Render("[DNS]") + " " + tagStyle(pad).Render("[PAD]") +
           " " + tagStyle(pq).Render("[PQ]");
  };
  ui.m.tunnel.status = tunnel::PublicStatus{.killswitch_active = true};
  EXPECT_EQ(tagRow(ui.m), tags(true, false, false, false)) << "down: only the kill switch";
  Up(ui);
  EXPECT_EQ(tagRow(ui.m), tags(true, true, true, true));
  // Replaces the whole record, which also clears the kill switch flag set earlier; hence KS turns
  // faint together with PQ.
  ui.m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0", .pq = false};
  ui.cfg.Padding = false;
  EXPECT_EQ(tagRow(ui.m), tags(false, true, false, false)) << "a recorded tunnel without PQ";

  // The link is still up, so finding this label shows that a running action wins over "Connected".
  ui.m.busy.label = "Connecting to x";
  EXPECT_NE(connectionCard(ui.m).find(warnStyle.Render("Connecting to x\u2026")), std::string::npos);
}

TEST(HomeTest, UptimeAndBytes) {
  TestUI ui;
  EXPECT_EQ(uptime(ui.m), "\u2014");
  // Hours are not folded into days, so thirty of them stay 30.
  ui.m.tunnel.upSince = ui.clock - std::chrono::hours(30);
  EXPECT_EQ(uptime(ui.m), "30:00:00");
  // 3725.9 seconds are cut to 3725, which is 1 hour, 2 minutes and 5 seconds.
  ui.m.tunnel.status = tunnel::PublicStatus{.connected_at = ui.clock - std::chrono::milliseconds(3725900)};
  EXPECT_EQ(uptime(ui.m), "01:02:05") << "the status file's start wins, cut to whole seconds";
  ui.m.tunnel.status->connected_at = SystemTime{};
  EXPECT_EQ(uptime(ui.m), "30:00:00") << "a zero start in the file falls back to the link";
  // The recorded start is still zero, so this future link start is the one used, and its negative
  // age is raised to zero.
  ui.m.tunnel.upSince = ui.clock + std::chrono::seconds(5);
  EXPECT_EQ(uptime(ui.m), "00:00:00");

  // The values sit on the unit boundaries, plus a negative count and the largest one: INT64_MAX
  // over 2^30 rounds to 2^33, as there is no unit above GB.
  const std::pair<int64_t, std::string> bytes[] = {
      {1023, "1023 B"}, {1024, "1.0 KB"},       {1048576, "1.0 MB"},           {1073741824, "1.0 GB"},
      {-5, "-5 B"},     {1610612736, "1.5 GB"}, {INT64_MAX, "8589934592.0 GB"}};
  for (const auto& [n, want] : bytes) EXPECT_EQ(formatBytes(n), want) << n;
}

TEST(HomeTest, SessionLogShareOfTheBody) {
  // Half of 9 is 4, raised to the minimum of 5; that would leave the hero only 4 lines, so the log
  // is cut back to 4.
  TestUI ui(80, 14);  // a body of 9 lines
  ui.m.shown.log = true;
  // Reads from the end of the screen, since the log is drawn below the hero.
  auto last = [&](size_t n) {
    const auto lines = Plain(viewHome(ui.m));
    return std::vector<std::string>(lines.end() - static_cast<long>(n), lines.end());
  };
  // With no log lines the section is just the heading, the rule and the placeholder.
  auto log = last(3);
  EXPECT_EQ(log[0].substr(0, 11), "Session log");
  EXPECT_EQ(log[2], "nothing yet");

  // The doubled carriage returns check that every trailing one is removed, not just the last.
  for (int i = 1; i <= 30; ++i) ui.m.shown.logLines.push_back("line " + std::to_string(i) + "\r\r");
  log = last(4);
  EXPECT_EQ(log[0].substr(0, 11), "Session log") << "the log gets 4 of the 9 lines";
  EXPECT_EQ(log[2], "line 29");
  EXPECT_EQ(log[3], "line 30");

  ui.Resize(80, 45);  // a body of 40 lines: the log gets 14, 12 of them lines
  log = last(14);
  EXPECT_EQ(log[0].substr(0, 11), "Session log");
  EXPECT_EQ(log[2], "line 19");
  EXPECT_EQ(splitLines(viewHome(ui.m)).size(), 40u);
}

}  // namespace
}  // namespace veltra::tui
