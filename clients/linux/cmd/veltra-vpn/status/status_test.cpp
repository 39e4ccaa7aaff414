/*
 * Compares the status texts with literal expected output, from the small formatting helpers up to
 * whole reports and live frames. Wall time is the fixed kNow, and steady time is passed in or
 * advanced by hand, so nothing here sleeps or needs a tunnel. Busy and AllOn supply the usual
 * input, which the tests then vary. Colour is off at the start of each test to keep the literals
 * plain; tests about colour switch it on for their last checks, and the fixture puts it back.
 */
#include <gtest/gtest.h>

#include "ui/color.h"
#include "veltra-vpn/status/report.h"
#include "veltra-vpn/status/texts.h"
#include "veltra-vpn/status/watch.h"

namespace veltra::cmd {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Ages are given as offsets from this instant, so the expected uptimes do not depend on when the
// tests run.
const core::SystemTime kNow{std::chrono::seconds(1797379200)};

// A single-hop tunnel with every optional row filled. The counters are whole binary units, so they
// print as 3.0 MB and 512.0 KB, and the uptime is 26:02:04, past one day on purpose.
tunnel::StatusInfo Busy() {
  tunnel::StatusInfo s;
  s.Endpoint = "203.0.113.7:51820";
  s.HandshakeAgo = "12 seconds ago";
  s.RxBytes = 3 * 1024 * 1024;
  s.TxBytes = 512 * 1024;
  s.TunnelIP = "10.8.0.2/32";
  s.ConnectedAt = kNow - (26h + 2min + 4s);
  return s;
}

// The settings behind the KS, DNS and PAD tags; PQ has none here.
config::Config AllOn() {
  config::Config c;
  c.KillSwitch = c.DNSBlocking = c.Padding = true;
  return c;
}

// The colour switch belongs to the process, not to a test. Resetting it on both sides keeps a test
// that turned it on from changing the literals of the next.
class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetColorEnabled(false); }
  void TearDown() override { ui::SetColorEnabled(false); }
};

TEST_F(StatusTest, SharedTexts) {
  EXPECT_EQ(formatUptime(kNow - (24h + 2h + 3min + 4s), kNow), "26:03:04");  // hours not wrapped at 24
  // Part seconds are cut off, not rounded: 1.5 s shows as one second.
  EXPECT_EQ(formatUptime(kNow - 1500ms, kNow), "00:00:01");
  // A start that lies in the future, as after the wall clock was set back, counts as zero and not
  // as a negative time.
  EXPECT_EQ(formatUptime(kNow + 5s, kNow), "00:00:00");

  // The result is cut to whole bytes (999 over 2 s is 499.5, so 499), and an interval of zero
  // gives 0 instead of a division by zero.
  const struct {
    int64_t from, to;
    std::chrono::duration<double> elapsed;
    int64_t want;
  } rates[] = {
      {0, 1000, 1s, 1000}, {1000, 1700, 0.7s, 1000}, {0, 999, 2s, 499},
      {5000, 5000, 1s, 0}, {0, 1000, 0s, 0},         {900000, 1200, 1s, 0},  // the counters restarted after a reconnect
  };
  for (const auto& r : rates) EXPECT_EQ(bytesPerSecond(r.from, r.to, r.elapsed), r.want) << r.from << "->" << r.to;

  config::Config c;
  c.DNSBlocking = true;
  // Without colour, lit and unlit tags read the same, so this checks only their names and order;
  // the check with colour below tells them apart.
  EXPECT_EQ(hudTags(c), (Lines{"[KS]", "[DNS]", "[PAD]", "[PQ]"}));
  ui::SetColorEnabled(true);
  // Only DNSBlocking is set, yet PQ is lit too: it does not depend on the settings.
  EXPECT_EQ(hudTags(c), (Lines{ui::Colored(ui::Faint, "[KS]"), ui::Colored(ui::Success, "[DNS]"),
                               ui::Colored(ui::Faint, "[PAD]"), ui::Colored(ui::Success, "[PQ]")}));
}

TEST_F(StatusTest, RootReportRows) {
  // The same reading twice means no growth, hence 0 B/s beside unchanged totals.
  const TrafficTexts traffic = trafficTexts(Busy(), Busy(), 1s);
  EXPECT_EQ(traffic.rx, "v 3.0 MB  (0 B/s)");
  EXPECT_EQ(runningReport(Busy(), "23 ms", traffic, AllOn(), kNow),
            "  o  Status   Connected\n"
            "     Server   203.0.113.7:51820\n"
            "     Tunnel   10.8.0.2/32\n"
            "     Egress   203.0.113.7\n"
            "     Uptime   26:02:04\n"
            "     API RTT  23 ms\n"
            "     Traffic  v 3.0 MB  (0 B/s)  ^ 512.0 KB  (0 B/s)\n"
            "     Crypto   12 seconds ago\n"
            "\n"
            "  [KS]  [DNS]  [PAD]  [PQ]\n"
            "\n");

  // Multi-hop, no traffic yet, no handshake, no settings.
  tunnel::StatusInfo quiet;
  // An IPv6 endpoint has colons in its address as well, so the host cannot be found by cutting at
  // the first one.
  quiet.Endpoint = "[2001:db8::1]:51820";
  quiet.MultiHop = true;
  // The Tunnel, Uptime, Traffic and Crypto rows are gone, and both blank lines stay although no
  // tag line stands between them.
  EXPECT_EQ(runningReport(quiet, "n/a", {}, std::nullopt, kNow),
            "  o  Status   Connected\n"
            "     Server   [2001:db8::1]:51820\n"
            "     Egress   multi-hop\n"
            "     API RTT  n/a\n"
            "\n"
            "\n");
  // With one hop the host is shown as egress, without the brackets and the port that the Server
  // row keeps.
  quiet.MultiHop = false;
  EXPECT_NE(runningReport(quiet, "n/a", {}, std::nullopt, kNow).find("     Egress   2001:db8::1\n"), std::string::npos);
  // An endpoint without a port is its own host.
  quiet.Endpoint = "gateway";
  EXPECT_NE(runningReport(quiet, "n/a", {}, std::nullopt, kNow).find("     Egress   gateway\n"), std::string::npos);

  // The settings are passed but no tags appear: a failed read ends the report after the error.
  EXPECT_EQ(runningReport(std::unexpected(core::Error("wg show: exit status 1")), "", {}, AllOn(), kNow),
            "  o  Status   Connected\n"
            "           (unable to read details: wg show: exit status 1)\n"
            "\n");
}

TEST_F(StatusTest, TrafficRatesOfTheOneShotReport) {
  // Received bytes grow while sent bytes fall from 512 KB to 1 KB, so one call covers both a
  // normal rate and a restarted counter.
  tunnel::StatusInfo first = Busy(), second = Busy();
  second.RxBytes += 717;  // over 0.7 s: 1024 B/s
  second.TxBytes = 1024;  // counters restarted: no negative rate
  const TrafficTexts t = trafficTexts(first, second, 700ms);
  EXPECT_EQ(t.rx, "v 3.0 MB  (1.0 KB/s)");
  EXPECT_EQ(t.tx, "^ 1.0 KB  (0 B/s)");
  // When the second read fails, the totals are those of the first, and no rate is shown because
  // there is nothing to compare them with.
  const TrafficTexts failed = trafficTexts(first, std::unexpected(core::Error("gone")), 700ms);
  EXPECT_EQ(failed.rx, "v 3.0 MB");
  EXPECT_EQ(failed.tx, "^ 512.0 KB");

  // The time taken does not matter when there was no answer.
  EXPECT_EQ(latencyText(false, 3s), "n/a");
  // One microsecond short of 42 ms still shows 41.
  EXPECT_EQ(latencyText(true, 41999us), "41 ms");
}

// The API answer takes 5 s while traffic flows: the rate is the growth
// over all of the 5.7 s since the first reading, not over the 700 ms
// pause alone (which would show 8142 B/s).
TEST_F(StatusTest, ASlowAPIAnswerDoesNotInflateTheRate) {
  // Only the latency and sleep callables below move this clock, so the measured interval is
  // exactly 5 s + 0.7 s.
  std::chrono::steady_clock::time_point clock{1h};
  int reads = 0;
  const TunnelReadings read{
      .status = [&]() -> core::Result<tunnel::StatusInfo> {
        tunnel::StatusInfo s = Busy();
        // The growth appears in the second reading alone: 5700 bytes over 5.7 s is 1000 B/s, still
        // under the 1024 at which the unit would change. The total moves too little to show and
        // stays 3.0 MB.
        if (++reads == 2) s.RxBytes += 5700;
        return s;
      },
      .latency =
          [&] {
            clock += 5s;
            return std::string("5000 ms");
          },
      .sleep = [&](std::chrono::milliseconds d) { clock += d; },
      .now = [&] { return clock; },
  };
  const std::string report = tunnelReport(read, std::nullopt, kNow);
  EXPECT_NE(report.find("     Traffic  v 3.0 MB  (1000 B/s)  ^ 512.0 KB  (0 B/s)\n"), std::string::npos) << report;
  // One reading before the latency request and one after the pause, no more.
  EXPECT_EQ(reads, 2);

  // No traffic yet: no second reading and no pause.
  reads = 0;
  bool slept = false;
  // Both counters stay at zero here, which is what makes tunnelReport skip its sampling.
  const TunnelReadings idle{.status = [&]() -> core::Result<tunnel::StatusInfo> {
                              ++reads;
                              return tunnel::StatusInfo{.Endpoint = "203.0.113.7:51820"};
                            },
                            .latency = [] { return std::string("9 ms"); },
                            .sleep = [&](std::chrono::milliseconds) { slept = true; },
                            .now = [&] { return clock; }};
  EXPECT_EQ(tunnelReport(idle, std::nullopt, kNow).find("Traffic"), std::string::npos);
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(slept);
}

TEST_F(StatusTest, PublicFileRows) {
  tunnel::PublicStatus p;
  p.killswitch_active = true;
  // The interface name is set but appears in no row of the expected report.
  p.interface = "veltravpn0";
  p.server_id = "de-fra-1";
  p.city = "Frankfurt";
  p.multi_hop = true;
  p.split_tunnel = true;
  p.connected_at = kNow - 65s;
  // The prefix is put straight before the command, so the space after "sudo" has to be part of it.
  EXPECT_EQ(publicFileReport(p, AllOn(), "sudo ", kNow),
            "  o  Status   Connected\n"
            "     Server   Frankfurt [de-fra-1]\n"
            "     Route    multi-hop\n"
            "     Uptime   00:01:05\n"
            "     Split    active\n"
            "\n"
            "  [KS]  [DNS]  [PAD]  [PQ]\n"
            "     run 'sudo veltra-vpn status' for traffic and handshake details\n"
            "\n");

  // Only the identifier is known: the row starts with the bracket, without the space that would
  // separate it from a city, and the other rows disappear.
  tunnel::PublicStatus bare;
  bare.server_id = "de-fra-1";
  EXPECT_EQ(publicFileReport(bare, std::nullopt, "", kNow),
            "  o  Status   Connected\n"
            "     Server   [de-fra-1]\n"
            "\n"
            "     run 'veltra-vpn status' for traffic and handshake details\n"
            "\n");

  // The file's texts came from the service: no control sequence of theirs
  // reaches the terminal.
  tunnel::PublicStatus hostile;
  // Only the control bytes (escape, bell, newline) are removed. What followed them stays as
  // harmless printable text, such as "[2J", and the lost newline keeps the row on one line.
  hostile.city = "Frank\x1b[2Jfurt\n";
  hostile.server_id = "de\x1b]0;x\x07-1";
  EXPECT_NE(publicFileReport(hostile, std::nullopt, "", kNow).find("     Server   Frank[2Jfurt [de]0;x-1]\n"),
            std::string::npos);

  // The reason for the failure is left out, and so is the tag line despite the settings.
  EXPECT_EQ(publicFileReport(std::unexpected(core::Error("open: no such file")), AllOn(), "doas ", kNow),
            "  o  Status   Connected\n"
            "     run 'doas veltra-vpn status' for traffic and handshake details\n"
            "\n");

  // The kill-switch and post-quantum tags come from the file, the others
  // from the settings.
  ui::SetColorEnabled(true);
  // Every flag in the file is off while every setting is on, so each tag's colour shows which of
  // the two it was taken from.
  tunnel::PublicStatus off;
  const std::string tags = publicFileReport(off, AllOn(), "", kNow);
  EXPECT_NE(tags.find(ui::Colored(ui::Faint, "[KS]") + "  " + ui::Colored(ui::Success, "[DNS]") + "  " +
                      ui::Colored(ui::Success, "[PAD]") + "  " + ui::Colored(ui::Faint, "[PQ]")),
            std::string::npos);
  // Connected in Success, not bold.
  EXPECT_NE(tags.find(ui::Colored(ui::Success, "Connected") + "\n"), std::string::npos);
}

TEST_F(StatusTest, DisconnectedRows) {
  // This literal fixes only the layout, with single spaces between the tags; that they are unlit
  // is visible only with colour, further down.
  EXPECT_EQ(disconnectedReport(AllOn()),
            "  o  Status   Disconnected\n"
            "     Your traffic is not protected\n"
            "\n"
            "  Settings  [KS] [DNS] [PAD] [PQ]\n"
            "\n");
  // Without settings the Settings line goes, but the blank lines around it remain.
  EXPECT_EQ(disconnectedReport(std::nullopt),
            "  o  Status   Disconnected\n"
            "     Your traffic is not protected\n"
            "\n"
            "\n");
  ui::SetColorEnabled(true);
  // Unlit whatever the settings hold.
  EXPECT_NE(disconnectedReport(AllOn()).find(ui::Colored(ui::Faint, "[KS]") + " " + ui::Colored(ui::Faint, "[DNS]")),
            std::string::npos);
  // Colour is on by now, so the expected header is built from the same ui helpers instead of a
  // literal.
  EXPECT_EQ(reportHeader(), "\n  " + ui::FormatHeader("Connection Status") + "\n  " + ui::Separator(36) + "\n\n");
}

// The view keeps its last traffic sample and latency between frames, so the calls below build on
// one another and their order matters.
TEST_F(StatusTest, LiveFramesFollowTheTunnel) {
  using Steady = LiveStatusView::Steady;
  const Steady::time_point t0{1h};
  LiveStatusView view(AllOn(), false, t0);

  // The first frame with traffic has no earlier sample: 0 B/s.
  const Lines first = view.Frame(true, true, Busy(), kNow, t0);
  // No latency has been set yet, hence "measuring". Unlike the one-shot report, the frame has no
  // Egress row.
  EXPECT_EQ(first, (Lines{
                       "  Connection Status",
                       "  ------------------------------------",
                       "",
                       "  |  Status   Connected",
                       "     Server   203.0.113.7:51820",
                       "     Tunnel   10.8.0.2/32",
                       "     Uptime   26:02:04",
                       "     API RTT  measuring",
                       "     Traffic  v 3.0 MB  (0 B/s)  ^ 512.0 KB  (0 B/s)",
                       "     Crypto   12 seconds ago",
                       "",
                       "  [KS]  [DNS]  [PAD]  [PQ]",
                       "",
                       "  Ctrl+C to exit",
                   }));

  // A second later: the rate over that second, the spinner moved on, the
  // latency as measured.
  tunnel::StatusInfo later = Busy();
  // 2080 bytes over the 1040 ms between the frames is 2000 B/s, which rounds to 2.0 KB/s.
  later.RxBytes += 2080;
  view.SetLatency("31 ms");
  // 1040 ms is the 13th spinner frame of 80 ms, the second ASCII one.
  const Lines next = view.Frame(true, true, later, kNow + 1s, t0 + 1040ms);
  EXPECT_EQ(next[3], "  /  Status   Connected");
  EXPECT_EQ(next[7], "     API RTT  31 ms");
  EXPECT_EQ(next[8], "     Traffic  v 3.0 MB  (2.0 KB/s)  ^ 512.0 KB  (0 B/s)");  // 2000 B/s

  // Without details (not root) and without a tunnel at all.
  const core::Result<tunnel::StatusInfo> denied = std::unexpected(core::Error("wg: permission denied"));
  // The first flag off and the second on is a tunnel whose details this user may not read: a hint
  // replaces the rows, the error text stays hidden, and the marker is a plain "o" instead of the
  // spinner.
  const Lines user = view.Frame(false, true, denied, kNow, t0);
  EXPECT_EQ(user[3], "  o  Status   Connected");
  EXPECT_EQ(user[4], "           (run as root for connection details)");
  const Lines down = view.Frame(false, false, denied, kNow, t0);
  // The title, the rule and the blank line are skipped, as the first frame has already checked
  // them.
  EXPECT_EQ(Lines(down.begin() + 3, down.end()), (Lines{
                                                     "  o  Status   Disconnected",
                                                     "     Your traffic is not protected",
                                                     "",
                                                     "  [KS]  [DNS]  [PAD]  [PQ]",
                                                     "",
                                                     "  Ctrl+C to exit",
                                                 }));

  // No settings: no tag line.
  LiveStatusView bare(std::nullopt, false, t0);
  const Lines untagged = bare.Frame(false, false, denied, kNow, t0);
  // Nine lines in the frame above, less the tag line and one blank line.
  EXPECT_EQ(untagged.size(), 7u);
  EXPECT_EQ(untagged.back(), "  Ctrl+C to exit");
}

}  // namespace
}  // namespace veltra::cmd
