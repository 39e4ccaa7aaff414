// Kept connections that died silently, each case in a network namespace of
// its own: a GET leaves its connection to the local account API in the
// pool, then nft drops every packet of that connection, as a path that
// changed under it would (a tunnel up, a kill switch armed, another
// network). What the process learns in between decides whether the next
// GET goes out on the dead connection, and waits out its deadline, or on a
// new one.
#include <sched.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "api/client_testing.h"
#include "core/process.h"

namespace veltra::api {
namespace {

using namespace std::chrono_literals;

// The local ports of the established IPv4 connections to `port`.
std::vector<int> ClientPortsTo(int port) {
  std::vector<int> out;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the column header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto port_of = [](const std::string& a) { return std::stoi(a.substr(a.find(':') + 1), nullptr, 16); };
    if (state == "01" && port_of(remote) == port) out.push_back(port_of(local));
  }
  return out;
}

// Drops every packet of the connection from local port `port`, both ways.
std::string DropConnection(int port) {
  const std::string rules = fmt::format(
      "table inet veltra_test_drop {{\n"
      "  chain out {{\n"
      "    type filter hook output priority filter;\n"
      "    tcp sport {0} drop\n"
      "    tcp dport {0} drop\n"
      "  }}\n"
      "}}\n",
      port);
  auto r = core::Run({"nft", "-f", "-"}, {.stdin_data = rules, .combine_output = true});
  if (!r) return r.error().Message();
  return r->Ok() ? "" : "nft: " + r->out;
}

struct Case {
  const char* name;
  // Between the drop and the next GET; `asleep` is added to the boot clock.
  std::function<void(Transport&, std::atomic<std::chrono::nanoseconds>& asleep)> between;
  std::chrono::seconds deadline;
  bool ok;
  int connections;  // that the service accepted
};

std::string RunCase(const Case& c) {
  if (::unshare(CLONE_NEWNET) != 0) return "unshare";
  if (auto r = core::Run({"ip", "link", "set", "lo", "up"}); !r || !r->Ok()) return "lo up";
  testing::TestService svc;
  if (!svc.ok()) return "service: " + svc.error();
  std::atomic<std::chrono::nanoseconds> asleep{};
  Transport t({.origin = svc.AddressOrigin(),
               .pins = testutil::Pins(),
               .ca_file = std::string(testing::pki::kCaFile),
               .idle_clock = [&asleep] { return SinceBoot() + asleep.load(); }});
  const auto get = [&](std::chrono::seconds d) {
    return t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + d});
  };
  if (auto r = get(20s); !r || r->status != 200) return "first GET failed";
  const auto ports = ClientPortsTo(svc.port());
  if (ports.size() != 1 || t.IdleHandles() != 1) return "no kept connection after the first GET";
  if (auto st = DropConnection(ports[0]); !st.empty()) return st;

  c.between(t, asleep);
  auto r = get(c.deadline);
  std::string verdict;
  if (r.has_value() != c.ok) verdict = r ? "the GET succeeded" : "the GET failed: " + r.error().Message();
  if (!r && !c.ok && !r.error().Is(kErrDeadlineExceeded)) verdict = "not a deadline: " + r.error().Message();
  if (const int n = svc.Stats().connections; n != c.connections) {
    verdict += fmt::format(" {} connections accepted, want {}", n, c.connections);
  }
  return verdict;
}

TEST(KeptConnections, ADeadOneIsRetiredByAPathChangeOrASuspend) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("ip");
  VELTRA_REQUIRE_TOOL("nft");
  VELTRA_REQUIRE_TEST_SERVICE();
  const Case cases[] = {
      // The fault the others mend, and proof that the drop kills the
      // connection.
      {"nothing said: the dead connection costs the whole deadline", [](auto&, auto&) {}, 3s, false, 1},
      {"the path changed", [](Transport& t, auto&) { t.CloseIdle(); }, 20s, true, 2},
      // Idle a moment by the steady clock, which stops while the machine
      // sleeps; the boot clock counted 91 s of a suspend.
      {"idle across a suspend past the idle time-out", [](auto&, auto& asleep) { asleep = 91s; }, 20s, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::InChild([&] { return RunCase(c); }), "");
  }
}

}  // namespace
}  // namespace veltra::api
