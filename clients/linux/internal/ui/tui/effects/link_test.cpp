// Link sampling without a real interface: a replaced interface lookup, a
// statistics folder of our own, and samples applied to the model.
#include "ui/tui/effects/link.h"

#include <net/if.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/netif/netif.h"
#include "testing/support/support.h"
#include "tunnel/public_status.h"
#include "ui/tui/effects/privileged.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using namespace std::chrono_literals;
namespace netif = platform::netif;
using testutil::TestUI;
using Labels = std::vector<std::string>;

linkState Up(int64_t rx, int64_t tx, SystemTime at) { return linkState{true, "10.66.0.2", rx, tx, 0, 0, at}; }

TEST(LinkTest, Rates) {
  const SystemTime t0 = testutil::FixedTime();
  struct Case {
    const char* name;
    linkState prev, cur;
    int64_t rx_rate, tx_rate;
  };
  const Case cases[] = {
      {"truncated toward zero", Up(0, 0, t0), Up(1000, 500, t0 + 300ms), 3333, 1666},
      {"the first up sample after a down one", linkState{.At = t0}, Up(1000, 1000, t0 + 250ms), 0, 0},
      {"going down", Up(0, 0, t0), linkState{.At = t0 + 250ms}, 0, 0},
      {"backwards after a reconnect", Up(900000, 5000, t0), Up(100, 6000, t0 + 250ms), 0, 4000},
      {"not grown", Up(7, 7, t0), Up(7, 7, t0 + 1s), 0, 0},
      {"no time between the reads", Up(0, 0, t0), Up(1000, 1000, t0), 0, 0},
      {"read before the previous one", Up(0, 0, t0), Up(1000, 1000, t0 - 1s), 0, 0},
      {"a previous counter that lies", Up(-5, INT64_MIN, t0), Up(INT64_MAX, 10, t0 + 1s), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linkState cur = c.cur;
    rateFrom(cur, c.prev);
    EXPECT_EQ(cur.RxRate, c.rx_rate);
    EXPECT_EQ(cur.TxRate, c.tx_rate);
  }
}

class SampleTest : public ::testing::Test {
 protected:
  void SetUp() override { setStatisticsDirForTesting(dir_.path().string()); }
  void TearDown() override { setStatisticsDirForTesting(""); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_.path() / name) << text; }

  veltra::testing::TempDir dir_;
};

netif::Address V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return netif::Address{.family = AF_INET, .bytes = {a, b, c, d}, .prefix = 32};
}
netif::Address V6() {
  return netif::Address{.family = AF_INET6, .bytes = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
}

TEST_F(SampleTest, Counters) {
  struct Case {
    const char* text;
    int64_t want;
  };
  const Case cases[] = {
      {"12345\n", 12345}, {"  42 \n", 42}, {"", 0}, {"abc\n", 0}, {"12x", 0}, {"99999999999999999999\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("rx_bytes", c.text);
    EXPECT_EQ(counter("rx_bytes"), c.want);
  }
  EXPECT_EQ(counter("tx_bytes"), 0);  // missing
}

TEST_F(SampleTest, ReadLink) {
  Write("rx_bytes", "1000\n");
  Write("tx_bytes", "2000\n");
  struct Case {
    const char* name;
    std::expected<netif::Interface, std::string> found;
    linkState want;
  };
  const Case cases[] = {
      {"missing", std::unexpected<std::string>("no network interface named veltravpn0"), {}},
      {"down", netif::Interface{.name = "veltravpn0", .flags = 0, .addresses = {V4(10, 66, 0, 2)}}, {}},
      {"up",
       netif::Interface{.name = "veltravpn0", .flags = IFF_UP, .addresses = {V6(), V4(10, 66, 0, 2)}},
       {true, "10.66.0.2", 1000, 2000, 0, 0, {}}},
      {"up with only IPv6",
       netif::Interface{.name = "veltravpn0", .flags = IFF_UP, .addresses = {V6()}},
       {true, "", 1000, 2000, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    netif::ScopedLookup fake([&](std::string_view name) {
      EXPECT_EQ(name, "veltravpn0");
      return c.found;
    });
    linkState got = readLink();
    EXPECT_NE(got.At, SystemTime{});
    got.At = {};
    EXPECT_EQ(got, c.want);
  }
}

TEST(StatusPollTest, AnUnreadableFileIsNoStatus) {
  veltra::testing::TempDir dir;
  const std::string path = (dir.path() / "veltra-vpn.status").string();
  tunnel::SetPublicStatusPathForTesting(path);
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool read;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false},
      {"not JSON", "not json", false},
      {"truncated", R"({"killswitch_active": tr)", false},
      {"huge", fmt::format("{}{{}}", std::string(100 << 10, ' ')), false},
      {"good", R"({"killswitch_active":true,"interface":"veltravpn0","city":"Ber\u001b[2Jlin"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.text) std::ofstream(path) << *c.text;
    TestUI ui;
    ui.m.tunnel.status = tunnel::PublicStatus{};
    (void)ui.Send(pollStatus().Run());
    EXPECT_EQ(ui.m.tunnel.status.has_value(), c.read);
    if (ui.m.tunnel.status) {
      EXPECT_TRUE(ui.m.tunnel.status->killswitch_active);
      EXPECT_EQ(ui.m.tunnel.status->city, "Ber[2Jlin");
    }
  }
  tunnel::SetPublicStatusPathForTesting("");
}

TEST(ApplyLinkTest, ComingUpEndsTheActionAndRechecksTheAddress) {
  TestUI ui;
  const SystemTime t = ui.clock;
  ui.m.tunnel.status = tunnel::PublicStatus{.interface = "veltravpn0"};
  ui.m.busy.label = "Connecting to de-ber-01";
  ui.m.busy.action = "connect";
  ui.m.busy.id = 3;
  loop::Cmd c = ui.Send(linkMsg{Up(0, 0, t)});
  EXPECT_EQ(loop::Labels(c), Labels({"fetchWho", "recheckWho:4s", "recheckWho:12s"}));
  EXPECT_EQ(c.Children()[1].Children()[0].Delay(), 4s);
  EXPECT_EQ(c.Children()[1].Children()[1].Delay(), 12s);
  EXPECT_TRUE(ui.m.who.loading);
  EXPECT_EQ(ui.m.busy.label, "");
  EXPECT_EQ(ui.m.busy.id, 0);
  EXPECT_EQ(ui.m.notice.text, "connected");
  EXPECT_EQ(ui.m.notice.level, noticeLevel::success);
  EXPECT_EQ(ui.m.tunnel.upSince, t);

  // Staying up: rates, no command.
  EXPECT_FALSE(ui.Send(linkMsg{Up(4000, 1000, t + 500ms)}));
  EXPECT_EQ(ui.m.tunnel.link.RxRate, 8000);
  EXPECT_EQ(ui.m.tunnel.link.At, t + 500ms);
  EXPECT_EQ(ui.m.tunnel.upSince, t);

  // Up with nothing busy: no notice, but the re-checks.
  TestUI idle;
  idle.m.tunnel.status = ui.m.tunnel.status;
  EXPECT_EQ(idle.Labels(linkMsg{Up(0, 0, t)}), Labels({"fetchWho", "recheckWho:4s", "recheckWho:12s"}));
  EXPECT_EQ(idle.m.notice.text, "");
  EXPECT_EQ(idle.m.tunnel.upSince, t);
}

TEST(ApplyLinkTest, GoingDown) {
  const SystemTime t = testutil::FixedTime();
  TestUI ui;
  (void)ui.Send(linkMsg{Up(0, 0, t)});
  ui.m.busy.label = "Disconnecting";
  ui.m.busy.action = "disconnect";
  ui.m.busy.id = 2;
  ui.m.settings.dirty = true;
  ui.m.notice.text.clear();
  EXPECT_EQ(ui.Labels(linkMsg{linkState{.At = t + 1s}}), Labels({"fetchWho", "recheckWho:4s", "recheckWho:12s"}));
  EXPECT_EQ(ui.m.notice.text, "disconnected");
  EXPECT_EQ(ui.m.busy.id, 0);
  EXPECT_FALSE(ui.m.settings.dirty);
  EXPECT_EQ(ui.m.tunnel.upSince, SystemTime{});

  // A quit waits for the disconnect child's clean exit, not only for the
  // interface to go: the child may still fail to lift the kill switch.
  TestUI quit;
  (void)quit.Send(linkMsg{Up(0, 0, t)});
  quit.m.busy.quitting = true;
  quit.m.busy.label = "Disconnecting";
  quit.m.busy.action = "disconnect";
  quit.m.busy.id = 5;
  quit.m.notice.text.clear();
  loop::Cmd c = quit.Send(linkMsg{linkState{.At = t + 1s}});
  EXPECT_NE(c.kind(), loop::Cmd::Kind::kQuit);
  EXPECT_EQ(quit.m.busy.id, 5) << "quitting leaves the busy state alone";
  EXPECT_EQ(quit.m.notice.text, "");
  EXPECT_EQ(quit.Send(privilegedExitMsg{5, "disconnect", {}, std::nullopt}).kind(), loop::Cmd::Kind::kQuit);

  // Nothing left to wait for: the interface going is the end.
  TestUI idle;
  (void)idle.Send(linkMsg{Up(0, 0, t)});
  idle.m.busy.quitting = true;
  EXPECT_EQ(idle.Send(linkMsg{linkState{.At = t + 1s}}).kind(), loop::Cmd::Kind::kQuit);
}

// The interface is up before wg-quick has routed traffic into it; the
// status file records the tunnel once it has, which on a busy machine can
// be well over 4 s later. Every check waits for that record (also on the
// first sample when the tunnel was up before the UI started, as the file is
// first read a tick later): the first at once, the re-checks after 4 s and
// 12 s from then. A re-check timed before it would leave by the uplink.
TEST(ApplyLinkTest, TheChecksWaitForTheTunnelsRecord) {
  TestUI ui;
  const SystemTime t = ui.clock;
  const tunnel::PublicStatus armed{.killswitch_active = true};
  tunnel::PublicStatus recorded = armed;
  recorded.interface = "veltravpn0";
  ui.m.tunnel.status = armed;
  EXPECT_EQ(ui.Labels(linkMsg{Up(0, 0, t)}), Labels({}));
  EXPECT_FALSE(ui.m.who.loading);
  EXPECT_EQ(ui.Labels(statusMsg{armed}), Labels({}));
  // The 12 s re-check of a disconnect just before fires meanwhile.
  EXPECT_EQ(ui.Labels(recheckWhoMsg{}), Labels({}));
  EXPECT_FALSE(ui.m.who.loading);
  loop::Cmd c = ui.Send(statusMsg{recorded});
  EXPECT_EQ(loop::Labels(c), Labels({"fetchWho", "recheckWho:4s", "recheckWho:12s"}));
  EXPECT_EQ(c.Children()[1].Children()[0].Delay(), 4s);
  EXPECT_EQ(c.Children()[1].Children()[1].Delay(), 12s);
  EXPECT_TRUE(ui.m.who.loading);
  recorded.server_id = "de-fra-01";
  EXPECT_EQ(ui.Labels(statusMsg{recorded}), Labels({})) << "asked once";
  EXPECT_EQ(ui.Labels(recheckWhoMsg{}), Labels({"fetchWho"})) << "its own re-checks ask";

  // A tunnel that went before its record leaves nothing waiting.
  TestUI gone;
  (void)gone.Send(linkMsg{Up(0, 0, t)});
  (void)gone.Send(linkMsg{linkState{.At = t + 1s}});
  EXPECT_EQ(gone.Labels(statusMsg{recorded}), Labels({}));
  EXPECT_EQ(gone.Labels(recheckWhoMsg{}), Labels({"fetchWho"}));
}

// A cancel that sees the cancelled connect bring the tunnel up goes on: it
// ends with its own child, which takes the tunnel down again.
TEST(ApplyLinkTest, ComingUpDoesNotEndACancel) {
  TestUI ui;
  ui.m.busy.label = "Cancelling";
  ui.m.busy.action = "disconnect";
  ui.m.busy.id = 2;
  (void)ui.Send(linkMsg{Up(0, 0, ui.clock)});
  EXPECT_EQ(ui.m.busy.id, 2);
  EXPECT_EQ(ui.m.notice.text, "");
}

}  // namespace
}  // namespace veltra::tui
