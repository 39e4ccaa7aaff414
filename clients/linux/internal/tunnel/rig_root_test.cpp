// End to end in the namespace rig: a real wg-quick tunnel to a WireGuard
// peer in the server namespace, whose packet counters tell what left the
// client and by which way.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/console_testing.h"
#include "core/process.h"
#include "testing/rig/rig.h"
#include "testing/support/support.h"
#include "tunnel/connect_lock.h"
#include "tunnel/dnsblock.h"
#include "tunnel/keys.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/manager/manager.h"
#include "tunnel/netns_testing.h"
#include "tunnel/orphans.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "tunnel/wgconfig.h"
#include "tunnel/wgquick_leftovers.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::Rig;
using testing::Sh;
using testing::WaitUntil;

// One rig, one key pair and one peer serve the whole suite, while the runtime directory, the
// status file and the control plane are set anew for each test. Traffic counters therefore carry
// over from test to test, so a test reads a counter before its own traffic and compares against
// that value, never against zero.
class RigTest : public ::testing::Test {
 protected:
  // Reports nothing itself: an early return leaves rig_ null or peer_ok_ false, and SetUp looks at
  // both before each test.
  static void SetUpTestSuite() {
    if (geteuid() != 0 || !::veltra::testing::HaveTool("wireguard-go")) return;
    rig_ = std::make_unique<Rig>();
    if (!rig_->SetupError().empty()) return;
    auto keys = GenerateKeyPair();
    auto psk = GenerateKeyPair();
    if (!keys || !psk) return;
    client_ = *keys;
    // Only the private half of the second pair is used: a preshared key is 32 bytes in base64 too.
    psk_ = psk->private_key;
    // The address must match kTunnelIP, which Config gives the client as its own.
    peer_ok_ = rig_->AddPeer(client_.public_key, psk_, "10.66.0.2/32").has_value();
  }
  static void TearDownTestSuite() { rig_.reset(); }

  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TOOL("wireguard-go");
    VELTRA_REQUIRE_TOOL("resolvconf");
    ASSERT_TRUE(rig_ && rig_->SetupError().empty()) << (rig_ ? rig_->SetupError() : "no rig");
    ASSERT_TRUE(peer_ok_);
    dir_ = tmp_.path() / "run";
    // The steps run in child processes started later, which inherit these settings, so they have
    // to be in place before the first InClient call.
    SetRuntimeDirForTesting(dir_.string());
    SetPublicStatusPathForTesting((tmp_.path() / "status").string());
    ResetControlPlaneForTesting();
    SetControlPlane(std::string("https://") + Rig::kApiAddr + ":" + std::to_string(Rig::kApiPort));
  }
  void TearDown() override {
    // Whatever a failed step left in the client namespace goes now.
    if (rig_) {
      (void)testutil::InNetns(Rig::kClientNs, [] {
        // The results are ignored, since after a passing test there may be nothing to stop or
        // delete.
        Manager m;
        (void)m.Stop();
        (void)nftDeleteTable("inet", kKillSwitchTable);
        (void)nftDeleteTable("inet", kDNSBlockTable);
        CleanupWgQuickLeftovers();
        return std::string();
      });
    }
    // Only now, since the clean-up above must still see this test's runtime directory and status
    // path.
    SetRuntimeDirForTesting("");
    SetPublicStatusPathForTesting("");
    ResetControlPlaneForTesting();
  }

  static constexpr const char* kTunnelIP = "10.66.0.2";
  static std::string Config(const std::string& endpoint) {
    auto cfg = BuildSingleHopConfig(client_.private_key, ConnectAnswer{.server_public_key = rig_->ServerPublicKey(),
                                                                       .tunnel_ip = std::string(kTunnelIP) + "/32",
                                                                       .dns = Rig::kServerTunnelAddr,
                                                                       .server_endpoint = endpoint,
                                                                       .preshared_key = psk_});
    return cfg ? *cfg : std::string();
  }
  static std::string Config() { return Config(std::string(Rig::kServerVethAddr) + ":51820"); }

  // Runs the step inside the client namespace and hands back its text. For a check, empty means
  // success and anything else names the first thing that went wrong, as a gtest assertion made in
  // the child would not reach the parent's result.
  static std::string InClient(const testutil::Step& step) { return testutil::InNetns(Rig::kClientNs, step); }
  static long C(const char* name) { return rig_->Counter(name); }

  // Until the tunnel has had a handshake.
  static bool Handshaken(Manager& m) {
    // A successful Start does not prove that packets flow, so tests wait for a first handshake
    // before they judge traffic. A false return means WaitUntil gave up.
    return WaitUntil([&] {
      auto s = m.ParsedStatus();
      return s && !s->HandshakeAgo.empty();
    });
  }

  static inline std::unique_ptr<Rig> rig_;
  static inline KeyPair client_;
  static inline std::string psk_;
  static inline bool peer_ok_ = false;
  ::veltra::testing::TempDir tmp_;
  fs::path dir_;
};

TEST_F(RigTest, StartAndStopATunnel) {
  const std::string cfg = Config();
  ASSERT_FALSE(cfg.empty());
  const long tunnel0 = C("in_tunnel");
  const long outside0 = C("outside_tunnel");
  EXPECT_EQ(InClient([&]() -> std::string {
              const std::string rules0 = Sh("ip rule; ip -6 rule");
              Manager m;
              if (auto st = m.Start(cfg, "conn-1"); !st) return "start: " + st.error().Message();
              if (auto st = m.Start(cfg, "conn-2"); st || st.error().Message() != "tunnel already running") {
                return "second start";
              }
              if (!Handshaken(m)) return "no handshake";
              for (int i = 0; i < 3; ++i) testutil::sendUdp(Rig::kInternetAddr, 9);
              auto s = m.ParsedStatus();
              if (!s) return "status: " + s.error().Message();
              if (s->Endpoint != "10.200.0.1:51820" || s->TunnelIP != "10.66.0.2/32" || s->RxBytes <= 0 ||
                  s->TxBytes <= 0 || s->MultiHop || !s->ConnectedAt) {
                return "status fields: " + s->Endpoint + " " + s->TunnelIP;
              }
              if (m.ConnectionID() != "conn-1") return "id";

              // Neither key on disk, every other line as written, 0600.
              const std::string on_disk = ReadFile(dir_ / "veltravpn0.conf");
              // Equality with redactKeys(cfg) covers the untouched lines, but would hold even if
              // that function missed a key, so both secrets are also searched for directly.
              if (on_disk != redactKeys(cfg) || on_disk.find(client_.private_key) != std::string::npos ||
                  on_disk.find(psk_) != std::string::npos ||
                  on_disk.find("PresharedKey = (removed)\n") == std::string::npos) {
                return "config on disk:\n" + on_disk;
              }
              if ((fs::status(dir_ / "veltravpn0.conf").permissions() & fs::perms::all) !=
                  (fs::perms::owner_read | fs::perms::owner_write)) {
                return "config mode";
              }
              auto state = loadState();
              // The step is the owner here, so the recorded pid is that of the child process it
              // runs in.
              if (!state || state->pid != getpid() || state->connection_id != "conn-1") return "state";
              auto pub = ReadPublicStatus();
              if (!pub || pub->interface != "veltravpn0" || !pub->connected_at) return "public status";
              if (ReadFile("/etc/resolv.conf").find("nameserver 10.66.0.1") == std::string::npos) {
                return "tunnel DNS not in resolv.conf";
              }

              if (auto st = m.Stop(); !st) return "stop: " + st.error().Message();
              if (tunnelInterfaceExists()) return "interface left";
              if (fs::exists(dir_ / "veltravpn0.conf") || fs::exists(dir_ / "state.json")) return "files left";
              // Stopping does not delete the status file: it must still decode, with no interface
              // and no time.
              pub = ReadPublicStatus();
              if (!pub || !pub->interface.empty() || pub->connected_at) return "status after stop";
              // wg-quick adds its own tables and policy rules for a default route, so a stop that
              // skips its down step shows up here.
              if (!Sh("nft list tables").empty()) return "tables left: " + Sh("nft list tables");
              if (Sh("ip rule; ip -6 rule") != rules0) return "policy rules left: " + Sh("ip rule; ip -6 rule");
              if (ReadFile("/etc/resolv.conf").find("10.66.0.1") != std::string::npos) return "DNS not restored";
              return "";
            }),
            "");
  // The child has ended, but the counters live in the server namespace and can still be judged
  // from here.
  EXPECT_GT(C("in_tunnel"), tunnel0);
  EXPECT_EQ(C("outside_tunnel"), outside0);
  // wireguard-go went with the interface.
  EXPECT_TRUE(WaitUntil([] { return Sh("ip netns pids vlt-cli").empty(); })) << Sh("ip netns pids vlt-cli");
}

TEST_F(RigTest, StaleInterfaceIsReplaced) {
  const std::string cfg = Config();
  // Same peer and keys as the plain config, so the handshake still works; the hop details make the
  // new tunnel distinguishable from the old one through MultiHop.
  auto multi = BuildMultiHopConfig(client_.private_key,
                                   MultiHopAnswer{.peer = ConnectAnswer{.server_public_key = rig_->ServerPublicKey(),
                                                                        .tunnel_ip = std::string(kTunnelIP) + "/32",
                                                                        .dns = Rig::kServerTunnelAddr,
                                                                        .server_endpoint = "10.200.0.1:51820",
                                                                        .preshared_key = psk_},
                                                  .hops = 3,
                                                  .entry_country = "DE",
                                                  .relay_country = "NL",
                                                  .exit_country = "CH"});
  ASSERT_TRUE(multi) << multi.error().Message();
  EXPECT_EQ(InClient([&]() -> std::string {
              // A crashed owner: its tunnel is up, its manager is gone.
              {
                // Leaving the scope destroys the manager without a Stop, and the interface stays
                // up, as after a crash.
                Manager crashed;
                if (auto st = crashed.Start(cfg, "old"); !st) return "first start: " + st.error().Message();
              }
              // The error stream is captured around this one Start and put back before the result
              // is examined, so no early return leaves the sink in place.
              auto cap = std::make_shared<core::testing::TextSink>();
              auto old = core::SetErrSink(cap);
              Manager m;
              auto started = m.Start(*multi, "new");
              core::SetErrSink(old);
              if (!started) return "start over a stale interface: " + started.error().Message();
              // The notice comes first; wg-quick's own lines follow it on the
              // same stream.
              if (!cap->Text().starts_with("Cleaning up stale interface veltravpn0...\n")) {
                return "printed: " + cap->Text();
              }
              if (m.ConnectionID() != "new") return "id";
              if (!Handshaken(m)) return "no handshake";
              if (!m.ParsedStatus() || !m.ParsedStatus()->MultiHop) return "multi-hop route not seen";
              if (auto st = m.Stop(); !st) return "stop: " + st.error().Message();
              return tunnelInterfaceExists() ? "interface left" : "";
            }),
            "");
}

TEST_F(RigTest, KillSwitchBlocksEverythingButTheTunnel) {
  const std::string cfg = Config();
  const std::string server = std::string(Rig::kServerVethAddr) + ":51820";
  // Everything that would show a packet outside the tunnel.
  auto leaked = [] { return C("outside_tunnel") + C("udp_outside") + C("dns_outside"); };
  // Three ways out: a datagram to the internet, one to the VPN server on a port other than the
  // tunnel's 51820, and a TCP connection. The second shows that the exception for the server does
  // not open the whole host. The pause gives late packets time to be counted, since an absence
  // cannot be waited for.
  auto tryLeaks = [] {
    testutil::sendUdp(Rig::kInternetAddr, 9);
    testutil::sendUdp(Rig::kServerVethAddr, 9);
    testutil::tcpConnects(Rig::kInternetAddr, 80, 300);
    std::this_thread::sleep_for(100ms);
  };
  const long base = leaked();
  EXPECT_EQ(InClient([&]() -> std::string {
              // Armed before the tunnel starts, so the first leak attempts meet the switch with no
              // interface up, and the handshake then has to pass through it.
              if (auto st = EnableKillSwitch(server, Rig::kServerTunnelAddr, "", false, {kTunnelIP}); !st) {
                return "arm: " + st.error().Message();
              }
              if (ReadFile(dir_ / "killswitch.active") != "1" || !ReadPublicStatus()->killswitch_active) {
                return "armed state not recorded";
              }
              tryLeaks();  // tunnel not up yet
              Manager m;
              if (auto st = m.Start(cfg, "c"); !st) return "start: " + st.error().Message();
              if (!Handshaken(m)) return "no handshake through the kill switch";
              const long in0 = C("in_tunnel");
              testutil::sendUdp(Rig::kInternetAddr, 9);
              if (!WaitUntil([&] { return C("in_tunnel") > in0; })) return "tunnel traffic blocked";
              if (auto st = m.Stop(); !st) return "stop: " + st.error().Message();
              tryLeaks();  // tunnel gone again

              // The control plane stays reachable for a reconnect.
              const long api0 = C("api");
              // The connection's own outcome is not looked at: the server's api counter tells
              // whether the attempt left.
              testutil::tcpConnects(Rig::kApiAddr, Rig::kApiPort, 300);
              if (!WaitUntil([&] { return C("api") > api0; })) return "control plane blocked";

              // The userspace WireGuard daemon crashes: its interface goes,
              // the kill switch stays until the next start cleans it up.
              if (auto st = m.Start(cfg, "c"); !st) return "restart: " + st.error().Message();
              if (!Handshaken(m)) return "no handshake after restart";
              bool killed = false;
              // The listing holds each process in the namespace, this step's own included, so the
              // daemon is picked out by name. `comm` ends in a newline, hence the trim, and holds
              // at most 15 characters, enough for wireguard-go.
              std::istringstream pids(Sh("ip netns pids vlt-cli"));
              for (pid_t p; pids >> p;) {
                if (core::TrimSpace(ReadFile("/proc/" + std::to_string(p) + "/comm")) == "wireguard-go") {
                  killed = ::kill(p, SIGKILL) == 0 || killed;
                }
              }
              if (!killed) return "no wireguard-go to kill";
              // A userspace tunnel's device lives as long as the process holding it, so killing
              // the daemon removes the interface without any wg-quick down.
              if (!WaitUntil([] { return !tunnelInterfaceExists(); })) return "interface outlived its daemon";
              tryLeaks();
              (void)m.Stop();  // wg-quick down has nothing left to act on
              // The switch is still armed but has no interface behind it, so the clean-up must
              // remove both its table and its marker file.
              CleanupOrphans();
              if (fs::exists(dir_ / "killswitch.active")) return "orphaned kill switch not removed";
              if (!Sh("nft list tables").empty()) return "tables after the clean-up: " + Sh("nft list tables");
              return "";
            }),
            "");
  // Spans all three rounds of attempts: before the tunnel, after the stop and after the daemon's
  // crash.
  EXPECT_EQ(leaked(), base) << "a packet left by the veth while the kill switch was armed";

  // The same attempts get out once it is removed: the check above was real.
  EXPECT_EQ(InClient([&]() -> std::string {
              // The clean-up above already removed the switch, so this also shows that disabling
              // with nothing armed succeeds.
              if (auto st = DisableKillSwitch(); !st) return st.error().Message();
              if (fs::exists(dir_ / "killswitch.active") || ReadPublicStatus()->killswitch_active) return "state";
              tryLeaks();
              return "";
            }),
            "");
  EXPECT_GT(leaked(), base);
}

// Both link addresses are added with nodad: otherwise they would stay tentative during duplicate
// address detection, and the first packets could fail for a reason unrelated to the kill switch.
TEST_F(RigTest, IPv6ServerIsReachedThroughTheKillSwitch) {
  // The server's IPv6 address is on the link: reaching it needs neighbour
  // discovery, which a drop-everything output chain would also drop.
  ASSERT_EQ(Sh("ip -n vlt-cli addr add fd00:200::2/64 dev vltc0 nodad && "
               "ip -n vlt-srv addr add fd00:200::1/64 dev vlts0 nodad"),
            "");
  const std::string cfg = Config("[fd00:200::1]:51820");
  EXPECT_EQ(InClient([&]() -> std::string {
              if (auto st = EnableKillSwitch("[fd00:200::1]:51820", Rig::kServerTunnelAddr, "", false, {kTunnelIP});
                  !st) {
                return "arm: " + st.error().Message();
              }
              Manager m;
              if (auto st = m.Start(cfg, "c6"); !st) return "start: " + st.error().Message();
              // Handshake and endpoint are read first and judged after Stop, so a failed handshake
              // does not leave the tunnel up; the endpoint could not be read by then.
              const bool ok = Handshaken(m);
              const std::string endpoint = m.ParsedStatus() ? m.ParsedStatus()->Endpoint : "";
              (void)m.Stop();
              if (!ok) return "no handshake with the IPv6 server";
              if (endpoint != "[fd00:200::1]:51820") return "endpoint " + endpoint;
              return DisableKillSwitch() ? "" : "disarm";
            }),
            "");
  // The rig outlives this test, so the addresses must not stay on its links.
  Sh("ip -n vlt-cli addr del fd00:200::2/64 dev vltc0; ip -n vlt-srv addr del fd00:200::1/64 dev vlts0");
}

TEST_F(RigTest, DNSLeavesOnlyThroughTheTunnel) {
  // The VPN resolver's address is also the LAN router's (10.200.0.1): a
  // query to it must still not go out by the veth.
  const std::string router = Rig::kServerVethAddr;
  // Resolver and WireGuard endpoint share one host here, so an exception made for the endpoint
  // must not let port 53 through as well.
  const std::string server = router + ":51820";
  // Both transports count, since resolvers fall back to TCP; a rule that covers UDP alone would
  // still leak.
  auto query = [](const std::string& addr) {
    testutil::sendUdp(addr, 53);
    testutil::tcpConnects(addr, 53, 300);
  };
  struct Case {
    const char* name;
    bool kill_switch;
    bool dns_table;
  };
  for (const Case c : {Case{"kill switch", true, false}, Case{"DNS table", false, true}, Case{"both", true, true}}) {
    const long out0 = C("dns_outside");
    EXPECT_EQ(InClient([&]() -> std::string {
                if (c.kill_switch && !EnableKillSwitch(server, router, "", false, {kTunnelIP})) return "arm";
                if (c.dns_table && !EnableDNSBlocking(router)) return "dns table";
                query(router);
                query(Rig::kInternetAddr);
                std::this_thread::sleep_for(100ms);
                (void)nftDeleteTable("inet", kKillSwitchTable);
                (void)nftDeleteTable("inet", kDNSBlockTable);
                return "";
              }),
              "")
        << c.name;
    EXPECT_EQ(C("dns_outside"), out0) << c.name;
  }

  // Without the tables the same queries leave: the counter is live.
  const long out0 = C("dns_outside");
  EXPECT_EQ(InClient([&]() -> std::string {
              query(router);
              return "";
            }),
            "");
  EXPECT_TRUE(WaitUntil([&] { return C("dns_outside") > out0; }));

  // Tunnel up: the tunnel's resolver is reached through it, any other
  // resolver not at all, and the local stub still answers.
  const std::string cfg = Config();
  // Fresh readings: the queries just above leaked on purpose, so the earlier values no longer
  // serve as a base.
  const long in0 = C("dns_in_tunnel");
  const long out1 = C("dns_outside");
  EXPECT_EQ(InClient([&]() -> std::string {
              Manager m;
              if (auto st = m.Start(cfg, "c"); !st) return "start: " + st.error().Message();
              if (!Handshaken(m)) return "no handshake";
              if (auto st = EnableDNSBlocking(Rig::kServerTunnelAddr); !st) return st.error().Message();
              // With the tunnel as default route, queries to other resolvers would travel inside
              // it. They have to be dropped rather than tunnelled, so this counter must stand
              // still until the permitted query below.
              const long other0 = C("dns_in_tunnel");
              query(Rig::kInternetAddr);
              query(router);
              std::this_thread::sleep_for(150ms);
              if (C("dns_in_tunnel") != other0) return "a query to another resolver went through the tunnel";
              query(Rig::kServerTunnelAddr);

              // A stub resolver on 127.0.0.53 is reachable.
              int srv = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
              sockaddr_in a{};
              a.sin_family = AF_INET;
              a.sin_port = htons(53);
              ::inet_pton(AF_INET, "127.0.0.53", &a.sin_addr);
              if (::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "bind stub";
              testutil::sendUdp("127.0.0.53", 53);
              pollfd pfd{srv, POLLIN, 0};
              const bool stub_ok = ::poll(&pfd, 1, 1000) == 1;
              ::close(srv);
              if (!stub_ok) return "the local stub got nothing";
              if (auto st = DisableDNSBlocking(); !st) return st.error().Message();
              if (auto st = m.Stop(); !st) return "stop: " + st.error().Message();
              return "";
            }),
            "");
  EXPECT_GT(C("dns_in_tunnel"), in0);
  EXPECT_EQ(C("dns_outside"), out1);
}

TEST_F(RigTest, DNSTableHoldsAfterAMarkReroute) {
  // A routing mark set in an output route chain (as split tunnelling does)
  // sends a query to the resolver's address out by the veth after the
  // first route lookup chose the tunnel; whichever hook sees the real way
  // out, the query must not reach the LAN. The rerouted query keeps its
  // tunnel source, so the server counts it as spoofed.
  const std::string router = Rig::kServerVethAddr;
  auto leaked = [] { return C("dns_outside") + C("spoofed"); };
  const std::string cfg = Config();
  // Runs the same reroute with or without the DNS table, so the second run proves that the first
  // had something to block. Setup output other than empty text counts as an error, and the queries
  // are then skipped.
  auto attempt = [&](bool dns_table) {
    return InClient([&]() -> std::string {
      Manager m;
      if (auto st = m.Start(cfg, "c"); !st) return "start: " + st.error().Message();
      if (!Handshaken(m)) return "no handshake";
      if (dns_table) {
        // The permitted resolver is the very address queried, so a rule that matches on address
        // alone would let the rerouted packet out.
        if (auto st = EnableDNSBlocking(router); !st) return st.error().Message();
      }
      // After wg-quick up, so the mark's rule stands in front of its rules.
      std::string err =
          Sh("nft -f - <<'EOF'\n"
             "table inet vlt_test_mark {\n"
             "  chain out {\n"
             "    type route hook output priority -150; policy accept;\n"
             "    ip daddr " +
             router +
             " th dport 53 meta mark set 0x1234\n"
             "  }\n"
             "}\n"
             "EOF\n"
             "ip rule add fwmark 0x1234 table 100 && ip route add default via " +
             router + " dev vltc0 table 100");
      if (err.empty()) {
        testutil::sendUdp(router, 53);
        testutil::tcpConnects(router, 53, 300);
        std::this_thread::sleep_for(100ms);
      }
      // Runs even after a failed setup, which may have got only part of the way. A leftover rule
      // would reroute queries in the next attempt and in later tests, as the namespace is shared.
      Sh("nft delete table inet vlt_test_mark; ip rule del fwmark 0x1234 table 100; ip route flush table 100");
      if (dns_table) (void)DisableDNSBlocking();
      if (auto st = m.Stop(); !st) return "stop: " + st.error().Message();
      return err.empty() ? "" : "mark setup: " + err;
    });
  };

  // The blocked run must come first: it needs the count unchanged, and the open run raises it.
  const long base = leaked();
  EXPECT_EQ(attempt(true), "");
  EXPECT_EQ(leaked(), base) << "a rerouted query to the resolver left by the veth";

  // Without the table the rerouted query does leave: the reroute is real.
  EXPECT_EQ(attempt(false), "");
  EXPECT_TRUE(WaitUntil([&] { return leaked() > base; }));
}

TEST_F(RigTest, OrphanCleanupSparesALiveOwner) {
  const std::string server = std::string(Rig::kServerVethAddr) + ":51820";
  // The child's verdict carries the list back (never empty: prefixed).
  auto tables = [] { return InClient([] { return "tables:" + Sh("nft list tables"); }).substr(7); };
  // In the order the owner creates them, since the listing is compared as whole text.
  // wg-quick-veltravpn01 belongs to another interface whose name merely begins with veltravpn0, so
  // it has to survive the clean-up.
  const std::string owned =
      "table inet veltra_vpn_killswitch\ntable inet veltra_vpn_dnsblock\ntable ip wg-quick-veltravpn0\n"
      "table ip6 wg-quick-veltravpn0\ntable ip wg-quick-veltravpn01\ntable inet veltra_vpn_split\n";
  {
    // An owner between arming and bring-up: no interface yet.
    testutil::Background owner(Rig::kClientNs, [&]() -> std::string {
      if (auto st = AcquireConnectLock(); !st) return "lock: " + st.error().Message();
      if (!EnableKillSwitch(server, Rig::kServerTunnelAddr, "", false, {kTunnelIP})) return "arm";
      if (!EnableDNSBlocking(Rig::kServerTunnelAddr)) return "dns";
      return Sh(
          "nft add table ip wg-quick-veltravpn0; nft add table ip6 wg-quick-veltravpn0;"
          "nft add table ip wg-quick-veltravpn01; nft add table inet veltra_vpn_split");
    });
    ASSERT_EQ(owner.Verdict(), "");
    ASSERT_EQ(tables(), owned);
    EXPECT_EQ(InClient([] {
                CleanupOrphans();
                return std::string();
              }),
              "");
    EXPECT_EQ(tables(), owned) << "a live owner's tables were removed";
    EXPECT_TRUE(fs::exists(dir_ / "killswitch.active"));
    // The lock ends with the process, while nft tables belong to the namespace and stay, which
    // leaves true orphans for the steps below.
    owner.Kill();  // the owner crashes
  }

  // Dead owner, but a tunnel interface exists: only the kill-switch check
  // runs, and it keeps a kill switch whose interface is there.
  EXPECT_EQ(InClient([] {
              // The clean-up goes by the interface's name, so a veth called veltravpn0 will do in
              // place of a tunnel. Deleting one end takes its peer along.
              Sh("ip link add veltravpn0 type veth peer name vt-peer0");
              CleanupOrphans();
              Sh("ip link delete veltravpn0");
              return std::string();
            }),
            "");
  EXPECT_EQ(tables(), owned);

  EXPECT_EQ(InClient([] {
              // Now neither a live owner nor an interface remains, so the clean-up takes all but
              // the other interface's table.
              CleanupOrphans();
              return std::string();
            }),
            "");
  EXPECT_EQ(tables(), "table ip wg-quick-veltravpn01\n");
  EXPECT_FALSE(fs::exists(dir_ / "killswitch.active"));
  auto pub = ReadPublicStatus();
  EXPECT_TRUE(pub && !pub->killswitch_active);
  (void)InClient([] { return Sh("nft delete table ip wg-quick-veltravpn01"); });
}

}  // namespace
}  // namespace veltra::tunnel
