// The transport against the test service in its TLS modes: pins on the
// verified chain, TLS 1.2 refused, the cached-address fallback, connection
// reuse and the body cap.
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <thread>

#include "api/client_testing.h"
#include "core/lookup_testing.h"

namespace veltra::api {
namespace {

using testutil::FakeTokens;
using testutil::OptionsFor;
using testutil::ServiceTest;

struct TlsCase {
  const char* name;
  testing::TlsMode mode;
  std::string pinned_host;  // empty: the origin's host
  bool system_roots;        // trust the system's store instead of the test CA
  bool ok;
  bool pin_error;
};

TEST(TransportTls, PinsAndVersions) {
  VELTRA_REQUIRE_TEST_SERVICE();
  const TlsCase cases[] = {
      {"pinned chain", testing::TlsMode::kNormal, "", false, true, false},
      {"key matches no pin", testing::TlsMode::kUnpinned, "", false, false, true},
      {"same chain for another host: chain check alone", testing::TlsMode::kUnpinned, "api.other.test", false, true,
       false},
      // The pinned certificate rides along but is not part of the chain
      // that verification builds for the unpinned leaf.
      {"pinned certificate only presented as an extra", testing::TlsMode::kExtraCert, "", false, false, true},
      {"TLS 1.2 refused", testing::TlsMode::kTls12Only, "", false, false, false},
      {"untrusted root", testing::TlsMode::kNormal, "", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestService svc({.mode = c.mode});
    ASSERT_TRUE(svc.ok()) << svc.error();
    FakeTokens tokens;
    auto o = OptionsFor(svc, tokens);
    o.pinned_host = c.pinned_host;
    if (c.system_roots) o.ca_file.clear();
    Client client(std::move(o));
    auto v = client.GetVersion();
    EXPECT_EQ(v.has_value(), c.ok) << (v ? "ok" : v.error().Message());
    if (v) continue;
    EXPECT_TRUE(v.error().Message().starts_with("request failed: ")) << v.error().Message();
    EXPECT_EQ(v.error().Is(kErrPinMismatch), c.pin_error) << v.error().Message();
    if (c.pin_error) {
      EXPECT_EQ(v.error().Message(),
                "request failed: certificate pin verification failed: no matching pin for 127.0.0.1");
    }
    EXPECT_EQ(svc.Stats().requests, 0);
  }
}

class Transport : public ServiceTest {};

TEST_F(Transport, FailedLookupFallsBackToCachedAddresses) {
  std::vector<std::string> asked;
  auto make = [&](Fallback fb) {
    auto o = OptionsFor(svc(), tokens_);
    o.origin = svc().Origin();  // api.veltra.test does not resolve
    o.fallback = std::move(fb);
    return std::make_unique<Client>(std::move(o));
  };

  // A name is skipped, a refusing address gives way to the next, and the
  // requested port is used in place of the cached one.
  auto client = make([&](const std::string& host) {
    asked.push_back(host);
    return std::vector<std::string>{"cache.example:8443", "bogus", "[::1]:1", "127.0.0.2:1", "127.0.0.1:1"};
  });
  auto v = client->GetVersion();
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(asked, std::vector<std::string>{"api.veltra.test"});
  auto reqs = svc().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("host"), "api.veltra.test:" + std::to_string(svc().port()));

  // Without a fallback, or with none that connects, the lookup's error.
  const Fallback refusing = [](const std::string&) { return std::vector<std::string>{"127.0.0.2:1"}; };
  for (const Fallback& fb : {Fallback{}, refusing}) {
    auto c = make(fb);
    auto r = c->GetVersion();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(kErrNameResolution)) << r.error().Message();
    EXPECT_TRUE(r.error().Message().starts_with("request failed: ")) << r.error().Message();
  }
}

TEST(TransportFallback, IPv6CandidateInBrackets) {
  VELTRA_REQUIRE_TEST_SERVICE();
  testing::TestService v6({.host = "::1"});
  ASSERT_TRUE(v6.ok()) << v6.error();
  FakeTokens tokens;
  auto o = OptionsFor(v6, tokens);
  o.origin = v6.Origin();
  // Nothing listens on the IPv4 loopback at this port: the IPv6 entry after
  // it is dialled next.
  o.fallback = [](const std::string&) { return std::vector<std::string>{"127.0.0.1:443", "[::1]:443"}; };
  Client client(std::move(o));
  auto v = client.GetVersion();
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v6.Stats().requests, 1);
}

// In a child inside network and mount namespaces of its own: the resolver
// is a loopback port that swallows every query, so a lookup hangs until the
// connect time-out ends it, as when a blocked network drops DNS packets.
// Returns 0 when the request went through the cached address.
int HangingLookupInChild(const std::string& resolv_conf) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return 10;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) return 12;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) return 13;
  sockaddr_in dns{};
  dns.sin_family = AF_INET;
  dns.sin_port = htons(53);
  dns.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&dns), sizeof dns) != 0) return 14;
  if (::mount(resolv_conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return 15;

  testing::TestService svc;
  if (!svc.ok()) return 16;
  FakeTokens tokens;
  auto o = OptionsFor(svc, tokens);
  o.origin = svc.Origin();
  o.fallback = [](const std::string&) { return std::vector<std::string>{"127.0.0.1:443"}; };
  Client client(std::move(o));
  auto v = client.GetVersion();
  if (!v) {
    std::fprintf(stderr, "hanging lookup: %s\n", v.error().Message().c_str());
    return 17;
  }
  return svc.Stats().requests == 1 ? 0 : 18;
}

TEST(TransportFallback, HangingLookupFallsBackToCachedAddresses) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TEST_SERVICE();
  veltra::testing::TempDir tmp;
  const std::string conf = (tmp.path() / "resolv.conf").string();
  std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(HangingLookupInChild(conf));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed, see the child's line above";
}

TEST_F(Transport, SequentialRequestsReuseTheirConnection) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(client().GetServers());
  const auto stats = svc().Stats();
  EXPECT_EQ(stats.requests, 20);
  EXPECT_LE(stats.handshakes, 2);
  EXPECT_EQ(stats.resumed, 0);
}

TEST_F(Transport, IdleConnectionsAreCapped) {
  // Five requests at once need several connections; afterwards only two
  // stay open for reuse.
  ASSERT_TRUE(svc().Script(
      {.method = "GET", .path = "/api/v1/version", .status = 200, .body = "{}", .delay_ms = 1000, .count = 0}));
  api::Transport t(
      {.origin = svc().AddressOrigin(), .pins = testutil::Pins(), .ca_file = std::string(testing::pki::kCaFile)});
  std::latch start(5);
  std::vector<std::jthread> workers;
  for (int i = 0; i < 5; ++i) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      auto r =
          t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + std::chrono::seconds(20)});
      EXPECT_TRUE(r && r->status == 200);
    });
  }
  workers.clear();
  EXPECT_GE(svc().Stats().connections, 3);
  EXPECT_EQ(t.IdleHandles(), kMaxIdleHandles);
}

// A connection dialled (or in use) while the path changed came by the old
// path: it serves its request and is not kept. The change is made from the
// cached-address fallback, which runs in the middle of the dial.
TEST_F(Transport, AConnectionFromBeforeAPathChangeIsNotKept) {
  struct Case {
    const char* name;
    bool path_changes;
    size_t kept;
  };
  const Case cases[] = {
      {"the path changed during the dial", true, 0},
      {"the path stayed", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::Transport t({.origin = svc().Origin(),  // api.veltra.test does not resolve
                      .pins = testutil::Pins(),
                      .ca_file = std::string(testing::pki::kCaFile)});
    t.SetFallback([&](const std::string&) {
      if (c.path_changes) t.CloseIdle();
      return std::vector<std::string>{"127.0.0.1:443"};
    });
    auto r = t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + std::chrono::seconds(20)});
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(t.IdleHandles(), c.kept);
  }
}

// A lookup in flight when the path changed asked the old path's resolver:
// a request after the change does not wait for its answer. The first lookup
// here never answers until let go (then with EAI_AGAIN); every later one
// finds the service.
TEST_F(Transport, ALookupAfterAPathChangeDoesNotJoinOneFromBefore) {
  core::HeldLookup old_path(core::LookupAnswer{.rc = EAI_AGAIN});
  const auto lookups = std::make_shared<std::atomic<int>>(0);
  core::ScopedLookup in_place([lookups, held = old_path.Fn()](const std::string& host, int family) {
    return lookups->fetch_add(1) == 0 ? held(host, family) : core::Found({"127.0.0.1"});
  });
  auto o = OptionsFor(svc(), tokens_);
  o.origin = svc().Origin();  // api.veltra.test
  Client c(std::move(o));
  ASSERT_FALSE(c.GetVersionCtx(Context::WithTimeout(std::chrono::milliseconds(100))));
  ASSERT_TRUE(testing::WaitUntil([&] { return lookups->load() == 1; }));

  c.CloseIdleConnections();
  // The old lookup is let go once a new one began (or, when the request
  // joined it instead, only when the wait gives up).
  std::jthread release([&] {
    testing::WaitUntil([&] { return lookups->load() == 2; });
    old_path.Release();
  });
  auto v = c.GetVersion();
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(svc().Stats().requests, 1);
}

TEST_F(Transport, LargeAnswersAreCutAtTheCap) {
  ASSERT_TRUE(svc().Script("GET", "/api/v1/version", 200, std::string(kMaxBody + 4096, 'x')));
  api::Transport t(
      {.origin = svc().AddressOrigin(), .pins = testutil::Pins(), .ca_file = std::string(testing::pki::kCaFile)});
  auto r = t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + std::chrono::seconds(20)});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.size(), kMaxBody);

  // Through the client the cut answer is a decoding error, not a crash.
  ASSERT_TRUE(svc().Script("GET", "/api/v1/version", 200, "{\"api_version\":\"" + std::string(kMaxBody, '1') + "\"}"));
  EXPECT_FALSE(client().GetVersion());
}

TEST(TransportOrigin, MalformedOriginsFailEveryRequest) {
  for (const char* origin :
       {"", "http://api.example:8443", "https://api.example:8443/", "https://api.example:8443/x", "not a url"}) {
    api::Transport t({.origin = origin});
    auto r = t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + std::chrono::seconds(1)});
    ASSERT_FALSE(r) << origin;
    EXPECT_NE(r.error().Message().find("invalid API origin"), std::string::npos) << r.error().Message();
  }
}

}  // namespace
}  // namespace veltra::api
