// The app on a real terminal: the test build of veltra-vpn in a tmux pane,
// inside a network namespace of its own where the local test service
// answers as the account API (api.veltra.test resolves to it there), with
// a fresh HOME and a private /run, so the host's status file is never read.
#include <string>

#include <gtest/gtest.h>

#include "testing/support/support.h"
#include "testing/support/tmux.h"
#include "ui/tui/app/app_tmux_testing.h"

namespace veltra::tui {
namespace {

using testutil::ShellQuote;

class AppTmuxTest : public testutil::AppTmuxFixture {
 protected:
  std::string Dump() { return veltra::testing::DumpScreen(tmux().Visible()); }
};

TEST_F(AppTmuxTest, SizeGateThenTheWholeFrame) {
  StartService();
  StartApp(55, 40);
  // The message's full stop is its 56th cell, cut off at 55.
  ASSERT_TRUE(tmux().WaitFor("veltra-vpn needs at least 56x16; this terminal is 55x40")) << Dump();
  EXPECT_NE(Dump().find("Resize, or use the plain commands (veltra-vpn help)."), std::string::npos);
  EXPECT_EQ(Dump().find("Veltra VPN"), std::string::npos);

  ASSERT_TRUE(tmux().Resize(80, 24));
  const bool framed = veltra::testing::WaitUntil([&] {
    const auto rows = tmux().Visible();
    return rows.size() == 24 && rows.front().rfind("Veltra VPN 2.0.0", 0) == 0 &&
           rows.back().find("q quit") != std::string::npos;
  });
  ASSERT_TRUE(framed) << Dump();
  const auto rows = tmux().Visible();
  EXPECT_NE(rows[0].find("\u25CF Disconnected  unprotected"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[0].size() - rows[0].rfind("unprotected"), std::string("unprotected").size()) << "chip flush right";
  EXPECT_EQ(rows[1], " 1 Home  2 Servers  3 Settings");
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "\u2500";
  EXPECT_EQ(rows[2], rule);
  EXPECT_EQ(rows[22], rule);
  EXPECT_EQ(rows[23].rfind("c connect \u00B7 d disconnect \u00B7 \u2190\u2192 pane", 0), 0u) << rows[23];
  EXPECT_EQ(rows[23].size() - rows[23].rfind("? help \u00B7 : command \u00B7 q quit"),
            std::string("? help \u00B7 : command \u00B7 q quit").size());

  ASSERT_TRUE(tmux().SendKeys({"q"}));
  EXPECT_TRUE(tmux().WaitFor("[exit 0]")) << Dump();
}

TEST_F(AppTmuxTest, ServiceDown) {
  StartApp(80, 24);  // nothing listens on the API's address
  EXPECT_TRUE(tmux().WaitFor("cannot reach the API")) << Dump();
}

TEST_F(AppTmuxTest, SessionExpiresOnUnauthorised) {
  StartService();
  for (const char* path : {"/api/v1/servers", "/api/v1/account", "/api/v1/auth/refresh"}) {
    ASSERT_TRUE(
        svc_->Script({.method = "*", .path = path, .status = 401, .body = R"({"error":"token expired"})", .count = 0}));
  }
  SignIn();
  StartApp(80, 24);
  EXPECT_TRUE(tmux().WaitFor("session expired \u2014 sign in again from the Settings pane")) << Dump();
}

TEST_F(AppTmuxTest, ShowsTheTunnelFromTheStatusFileAndTheInterface) {
  StartService();
  // A veth end named like the tunnel stands in for it (no dummy driver on
  // every kernel); the status file says classical, kill switch armed.
  ASSERT_EQ(veltra::testing::Sh("ip -n " + ns_ + " link add veltravpn0 type veth peer name vltpeer0 && ip -n " + ns_ +
                                " link set veltravpn0 up && echo ok"),
            "ok\n");
  const std::string status =
      R"({"killswitch_active":true,"interface":"veltravpn0","server_id":"de-ber-01","multi_hop":false,"pq":false})";
  StartApp(80, 24, "printf '%s' " + ShellQuote(status) + " > /run/veltra-vpn.status && ");
  EXPECT_TRUE(tmux().WaitFor("\u25CF Connected  classical")) << Dump();
  ASSERT_EQ(veltra::testing::Sh("ip -n " + ns_ + " link set veltravpn0 down && echo ok"), "ok\n");
  EXPECT_TRUE(tmux().WaitFor("\u25CF Kill switch blocking")) << Dump();
}

}  // namespace
}  // namespace veltra::tui
