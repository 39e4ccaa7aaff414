/*
 * Exercises the panel's model building, its text helpers and the prober's schedule without a
 * tunnel, a terminal or real waiting. The fake tunnel supplies readings through the feeder's
 * callbacks, both clocks are passed in as arguments, and the prober's wait is a lambda that
 * records each pause and decides when to stop. The feeder remembers its last good sample, so the
 * order and times of the calls within a test determine the expected rates.
 */
#include "veltra-vpn/session/panel.h"

#include <gtest/gtest.h>

#include "ui/color.h"

namespace veltra::cmd {
namespace {

using namespace std::chrono_literals;
using Steady = PanelFeeder::Steady;

const core::SystemTime kWall{std::chrono::seconds(1797379200)};
// Only differences between steady times matter to the rates, so the starting point is arbitrary.
const Steady::time_point kT0{1h};

// A tunnel whose readings the test sets.
struct FakeTunnel {
  core::Result<tunnel::StatusInfo> status = tunnel::StatusInfo{};
  core::Result<std::optional<std::chrono::nanoseconds>> age = std::optional<std::chrono::nanoseconds>{};

  PanelFeeder::Sources Sources() {
    // The callbacks read the members at each call, so a test can change a reading after the feeder
    // is built; the fake must outlive that feeder.
    return {.status = [this] { return status; }, .handshakeAge = [this] { return age; }};
  }
  // Replaces the whole result, so it also ends a failure set earlier.
  void Counters(int64_t rx, int64_t tx) {
    tunnel::StatusInfo s;
    s.RxBytes = rx;
    s.TxBytes = tx;
    // 3725 s is 1 h, 2 min and 5 s, hence the uptime "01:02:05" at kWall.
    s.ConnectedAt = kWall - 3725s;
    status = s;
  }
};

SessionCard Card() {
  return {.country_code = "DE",
          .city = "Berlin",
          .server_id = "de-ber-01",
          .tunnel_ip = "10.66.0.2/32",
          .exit_ip = "10.200.0.1",
          .multi_hop = false};
}

class PanelFeedTest : public ::testing::Test {
 protected:
  // Colour is a process-wide switch; with it off, tags compare as plain text.
  void SetUp() override { ui::SetColorEnabled(false); }
  config::Config cfg;
  FakeTunnel tun;
};

TEST_F(PanelFeedTest, ModelsCarryTheCardAndRatesFromTheSecondSample) {
  cfg.KillSwitch = true;
  PanelFeeder feed(cfg, Card(), tun.Sources());
  tun.Counters(1000, 500);
  live::HUDModel first = feed.Next("measuring", kT0, kWall);
  EXPECT_EQ(first.country_code, "DE");
  EXPECT_EQ(first.country_name, "");
  EXPECT_EQ(first.city, "Berlin");
  EXPECT_EQ(first.latency, "measuring");
  EXPECT_EQ(first.uptime, "01:02:05");
  EXPECT_EQ(first.exit_ip, "10.200.0.1");
  EXPECT_EQ(first.tunnel_ip, "10.66.0.2/32");
  EXPECT_EQ(first.tags, (std::vector<std::string>{"[KS]", "[DNS]", "[PAD]", "[PQ]"}));
  EXPECT_EQ(first.status, "protected");
  EXPECT_EQ(first.rx_rate, "");  // one sample: no rate yet
  EXPECT_EQ(first.rx_bps, 0);

  // Over the 2 s to the next model, 3072 bytes received make 1536 per second, shown as 1.5 KB
  // (1536 / 1024), and 512 sent make 256.
  tun.Counters(1000 + 3072, 500 + 512);
  live::HUDModel second = feed.Next("23 ms", kT0 + 2s, kWall + 2s);
  EXPECT_EQ(second.rx_bps, 1536);
  EXPECT_EQ(second.tx_bps, 256);
  EXPECT_EQ(second.rx_rate, "1.5 KB/s");
  EXPECT_EQ(second.tx_rate, "256 B/s");

  // A changed setting shows at the next model.
  cfg.KillSwitch = false;
  cfg.Padding = true;
  // Without colour the four labels read the same before and after the change; a setting's state
  // shows only in the colour, which the next check turns on.
  EXPECT_EQ(feed.Next("23 ms", kT0 + 3s, kWall + 3s).tags,
            (std::vector<std::string>{"[KS]", "[DNS]", "[PAD]", "[PQ]"}));
  ui::SetColorEnabled(true);
  EXPECT_EQ(feed.Next("23 ms", kT0 + 4s, kWall + 4s).tags[2], ui::Colored(ui::Success, "[PAD]"));
  ui::SetColorEnabled(false);
}

// The card's texts are the service's: no control sequence of theirs
// reaches the terminal through the panel.
TEST_F(PanelFeedTest, ServiceTextsAreMadeSafeForTheTerminal) {
  SessionCard card = Card();
  card.city = "Ber\x1b]0;title\x07lin";
  card.exit_ip = "10.200.0.1\x1b[2J";
  card.tunnel_ip = "10.66.0.2\r\n/32";
  // The literal is split because a hex escape takes every hex digit that follows it, and "E" would
  // become part of the number.
  card.country_code = std::string("D\x9b") + "E";  // a raw 8-bit CSI
  PanelFeeder feed(cfg, card, tun.Sources());
  const live::HUDModel m = feed.Next("-", kT0, kWall);
  // Only the control bytes go; the printable rest of each sequence stays as harmless text.
  EXPECT_EQ(m.city, "Ber]0;titlelin");
  EXPECT_EQ(m.exit_ip, "10.200.0.1[2J");
  EXPECT_EQ(m.tunnel_ip, "10.66.0.2/32");
  EXPECT_EQ(m.country_code, "DE");
}

TEST_F(PanelFeedTest, AReconnectGapIsMeasuredWholeAndACounterResetIsZero) {
  PanelFeeder feed(cfg, Card(), tun.Sources());
  tun.Counters(10000, 10000);
  (void)feed.Next("-", kT0, kWall);
  tun.status = std::unexpected(core::Error("wg show: exit status 1"));
  // These failing ticks must not replace the sample taken at kT0.
  for (int i = 1; i <= 3; ++i) {
    const live::HUDModel m = feed.Next("-", kT0 + std::chrono::seconds(i), kWall);
    EXPECT_EQ(m.status, "reconnecting");
    EXPECT_EQ(m.uptime, "");
    EXPECT_EQ(m.rx_rate, "");
    EXPECT_EQ(m.rx_bps, 0);
  }
  // Back after 4 s: the growth since the last good reading over all 4 s.
  tun.Counters(10000 + 4096, 10000);
  // 4096 bytes over the 4 s since kT0 give 1024 per second; measured from the last failed tick it
  // would be 4096.
  const live::HUDModel back = feed.Next("-", kT0 + 4s, kWall);
  EXPECT_EQ(back.status, "protected");
  EXPECT_EQ(back.rx_bps, 1024);
  // The new interface counts from zero: 0, never a negative rate.
  tun.Counters(300, 200);
  const live::HUDModel reset = feed.Next("-", kT0 + 5s, kWall);
  EXPECT_EQ(reset.rx_bps, 0);
  EXPECT_EQ(reset.tx_bps, 0);
  EXPECT_EQ(reset.rx_rate, "0 B/s");
  // The reset reading became the new baseline, so 100 more bytes in 1 s give 100.
  tun.Counters(300 + 100, 200);
  EXPECT_EQ(feed.Next("-", kT0 + 6s, kWall).rx_bps, 100);
}

TEST_F(PanelFeedTest, DegradedOnlyPastThreeMinutesWithoutAHandshake) {
  PanelFeeder feed(cfg, Card(), tun.Sources());
  tun.Counters(0, 0);
  // The limit itself still counts as healthy, and neither a missing handshake nor a failed query
  // is taken as a sign of trouble.
  struct Case {
    core::Result<std::optional<std::chrono::nanoseconds>> age;
    const char* status;
  } cases[] = {
      {std::optional<std::chrono::nanoseconds>(181s), "degraded"},
      {std::optional<std::chrono::nanoseconds>(180s), "protected"},
      {std::optional<std::chrono::nanoseconds>(), "protected"},  // no handshake yet
      {std::unexpected(core::Error("wg failed")), "protected"},
  };
  int i = 0;
  for (auto& c : cases) {
    tun.age = c.age;
    // Each case moves the clock on by a second, and the index names the failing case.
    EXPECT_EQ(feed.Next("-", kT0 + std::chrono::seconds(++i), kWall).status, std::string(c.status)) << i;
  }
}

TEST_F(PanelFeedTest, ExitLabelsAndEventLevels) {
  SessionCard c = Card();
  EXPECT_EQ(exitLabel(c), "10.200.0.1");
  c.exit_ip.clear();
  EXPECT_EQ(exitLabel(c), "-");
  c.multi_hop = true;
  // The address is set again to show that multi-hop wins over it.
  c.exit_ip = "10.200.0.1";
  EXPECT_EQ(exitLabel(c), "multi-hop");

  // The prefixes are case-sensitive and must start the line, so the lowercase and the indented
  // lines are plain information.
  const std::pair<const char*, const char*> levels[] = {
      {"Error: start tunnel: boom", "error"},
      {"Warning: split tunnel re-enable: x", "warn"},
      {"Watchdog: tunnel idle — re-handshaking", "warn"},
      {"watchdog: tunnel idle", "info"},
      {" Warning: indented", "info"},
      {"Switching to de-2...", "info"},
  };
  for (const auto& [line, level] : levels) EXPECT_EQ(eventLevel(line), level) << line;
}

TEST_F(PanelFeedTest, ProberBacksOffThenTimesEveryThirtySeconds) {
  // A server that never answers: 1 s, 2 s, then 30 s between attempts.
  LatencyText silent;
  std::vector<std::chrono::seconds> waits;
  runLatencyProber([] { return std::optional<int64_t>(); }, silent,
                   [&](std::chrono::seconds d) {
                     waits.push_back(d);
                     // The fifth pause is recorded before the refusal, so five attempts give five
                     // entries.
                     return waits.size() < 5;
                   });
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 2s, 30s, 30s, 30s}));
  EXPECT_EQ(silent.Get(), "-");

  // One that answers from the second attempt on.
  LatencyText answered;
  int attempt = 0;
  waits.clear();
  std::vector<std::string> seen;
  runLatencyProber(
      [&]() -> std::optional<int64_t> {
        if (++attempt == 1) return std::nullopt;
        // The second attempt yields 22 and the third 23.
        return 20 + attempt;
      },
      answered,
      [&](std::chrono::seconds d) {
        waits.push_back(d);
        // Reading the text inside the wait shows that each result is published before the pause
        // begins.
        seen.push_back(answered.Get());
        return waits.size() < 3;
      });
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 30s, 30s}));
  EXPECT_EQ(seen, (std::vector<std::string>{"-", "22 ms", "23 ms"}));
}

}  // namespace
}  // namespace veltra::cmd
