// The client's kept connections across the UI's own changes of the path
// to the service, against the local test service: the pool's count is
// read from the client after each message.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tunnel/public_status.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/flows/flow_testing.h"
#include "ui/tui/state/messages.h"

namespace veltra::tui {
namespace {

using namespace std::chrono_literals;

// A connection the client kept from before the tunnel came up or went
// (sampled or recorded), or the kill switch was armed or removed, leads
// nowhere: it is closed before the UI asks anything. A change of anything
// else keeps it.
class KeptConnectionTest : public testutil::FlowFixture {};

TEST_F(KeptConnectionTest, APathChangeClosesThemBeforeTheNextAsk) {
  const SystemTime t = ui.clock;
  auto up = [](int64_t bytes, SystemTime at) { return linkState{true, "10.66.0.2", bytes, bytes, 0, 0, at}; };
  auto status = [](bool armed, std::string tunnel, std::string server = "", std::optional<SystemTime> since = {}) {
    return statusMsg{tunnel::PublicStatus{.killswitch_active = armed,
                                          .interface = std::move(tunnel),
                                          .server_id = std::move(server),
                                          .connected_at = since}};
  };
  struct Case {
    const char* name;
    std::vector<loop::Msg> before;
    loop::Msg change;
    size_t kept;
  };
  const Case cases[] = {
      {"an up sample", {}, linkMsg{up(0, t)}, 0},
      {"a down sample", {linkMsg{up(0, t)}}, linkMsg{linkState{.At = t + 1s}}, 0},
      {"the kill switch armed", {}, status(true, ""), 0},
      {"the kill switch removed", {status(true, "")}, statusMsg{}, 0},
      {"the tunnel recorded", {status(true, "")}, status(true, "veltravpn0", "de-ber-01", t), 0},
      {"the tunnel started anew",
       {status(true, "veltravpn0", "de-ber-01", t)},
       status(true, "veltravpn0", "de-fra-01", t + 5s),
       0},
      {"a sample that stays up", {linkMsg{up(0, t)}}, linkMsg{up(4000, t + 1s)}, 1},
      {"another server named, the same tunnel",
       {status(true, "veltravpn0", "de-ber-01", t)},
       status(true, "veltravpn0", "de-fra-01", t),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.m.tunnel.link = linkState{.At = t - 1s};
    ui.m.tunnel.status.reset();
    ui.m.who.answer.reset();
    for (const loop::Msg& msg : c.before) (void)ui.Send(msg);
    Drive(fetchWho(ui.m), "fetchWho");
    ASSERT_TRUE(ui.m.who.answer) << (ui.m.who.err ? ui.m.who.err->Message() : "no answer");
    ASSERT_EQ(client_->KeptConnections(), 1u);
    (void)ui.Send(c.change);
    EXPECT_EQ(client_->KeptConnections(), c.kept);
  }
}

}  // namespace
}  // namespace veltra::tui
