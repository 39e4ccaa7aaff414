// Link sampling on a real interface: inside a private network namespace
// (with its own sysfs), one end of a veth pair named like the tunnel
// stands in for it, since not every kernel has the dummy driver, and a
// status file of the test's own says connected, classical, kill switch
// armed. The samples go through the model as the loop would apply them.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/support.h"
#include "tunnel/netns_testing.h"
#include "tunnel/public_status.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/effects/link.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"
#include "ui/tui/status.h"

namespace veltra::tui {
namespace {

// Collects what went wrong in the namespace's child, which reports a text.
struct Verdict {
  std::string text;
  void Expect(bool ok, const std::string& what) {
    if (!ok) text += what + "; ";
  }
};

loop::Msg Answer(const loop::Cmd& c) { return c.Run(); }

TEST(LinkRootTest, SamplesTheInterfaceAndTheStatusFile) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("ip");
  veltra::testing::TempDir dir;
  const std::string status = (dir.path() / "veltra-vpn.status").string();
  std::ofstream(status) << tunnel::encodePublicStatus(
      {.killswitch_active = true, .interface = "veltravpn0", .server_id = "de-ber-01", .pq = false});

  const std::string r = tunnel::testutil::InPrivateNetns([&]() -> std::string {
    Verdict v;
    tunnel::SetPublicStatusPathForTesting(status);
    testutil::TestUI ui;
    const auto sample = [&] { (void)ui.Send(Answer(pollLink())); };

    sample();
    v.Expect(!ui.m.tunnel.link.Up, "no interface is down");
    const std::string made = veltra::testing::Sh(
        "ip link add veltravpn0 type veth peer name vltpeer0 && ip addr add 10.66.0.2/24 dev veltravpn0 && "
        "ip -6 addr add fd00:66::2/64 dev veltravpn0 nodad && ip link set vltpeer0 up && echo made");
    if (made != "made\n") return "could not make the stand-in: " + made;
    sample();
    v.Expect(!ui.m.tunnel.link.Up && ui.m.tunnel.link.Tx == 0, "an interface that is there but down samples as zero");

    // A neighbour entry of its own lets packets leave without waiting for ARP.
    v.Expect(veltra::testing::Sh("ip link set veltravpn0 up && ip neigh replace 10.66.0.9 lladdr "
                                 "02:00:00:00:00:09 dev veltravpn0 && echo up") == "up\n",
             "link up");
    const loop::Cmd up = ui.Send(Answer(pollLink()));
    v.Expect(ui.m.tunnel.link.Up, "up");
    v.Expect(ui.m.tunnel.link.Addr == "10.66.0.2", "first IPv4 address, got " + ui.m.tunnel.link.Addr);
    using Labels = std::vector<std::string>;
    v.Expect(loop::Labels(up).empty(), "up before its record asks nothing yet");
    v.Expect(ui.m.tunnel.link.TxRate == 0, "the first up sample has no rate");

    // The file records the tunnel: the address is checked now.
    const loop::Cmd recorded = ui.Send(Answer(pollStatus()));
    v.Expect(ui.m.tunnel.status && ui.m.tunnel.status->server_id == "de-ber-01", "status file read");
    v.Expect(loop::Labels(recorded) == Labels{"fetchWho", "recheckWho:4s", "recheckWho:12s"},
             "the tunnel's record checks the address at once and later");
    v.Expect(statusChip(ui.m) == "\u25CF Connected  classical", "chip: " + statusChip(ui.m));

    const int64_t before = ui.m.tunnel.link.Tx;
    for (int i = 0; i < 200; ++i) tunnel::testutil::sendUdp("10.66.0.9", 9);
    v.Expect(veltra::testing::WaitUntil([&] { return counter("tx_bytes") >= before + 5000; }), "traffic counted");
    sample();
    v.Expect(ui.m.tunnel.link.Tx >= before + 5000, "tx counter");
    v.Expect(ui.m.tunnel.link.TxRate > 0, "tx rate from two samples");

    v.Expect(veltra::testing::Sh("ip link set veltravpn0 down && echo down") == "down\n", "link down");
    sample();
    v.Expect(!ui.m.tunnel.link.Up && ui.m.tunnel.link.Tx == 0, "down again");
    v.Expect(statusChip(ui.m) == "\u25CF Kill switch blocking", "stranded chip: " + statusChip(ui.m));

    return v.text;
  });
  EXPECT_EQ(r, "");
}

}  // namespace
}  // namespace veltra::tui
