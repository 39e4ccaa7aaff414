// connect and disconnect end to end (the fixture: connect_e2e_testing.h).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text.h"
#include "veltra-vpn/connect/connect_e2e_testing.h"

namespace veltra::testing {
namespace {

TEST_F(ConnectE2E, ConnectsSupervisesAndDisconnects) {
  StartOwner("");
  const std::string owner_log = ReadFile(log_);
  EXPECT_NE(owner_log.find("lowest load"), std::string::npos) << owner_log;
  EXPECT_NE(owner_log.find("ML-KEM PSK"), std::string::npos) << owner_log;

  // The handshake carries the key the service sealed: the client's peer on
  // the server has the same pre-shared key as the client's interface.
  std::string client_pub = AtOwner("wg show veltravpn0 public-key").out;
  if (!client_pub.empty()) client_pub.pop_back();
  ASSERT_EQ(client_pub.size(), 44u) << client_pub;
  const std::string client_psk = AtOwner("wg show veltravpn0 preshared-keys | cut -f2").out;
  auto first = rig_->InClient({"ping", "-c", "1", "-W", "3", Rig::kServerTunnelAddr});
  EXPECT_TRUE(first && first->Ok()) << (first ? first->out : first.error().Message());
  auto srv = rig_->InServer({"wg", "show", Rig::kServerInterface, "dump"});
  ASSERT_TRUE(srv);
  EXPECT_EQ(PeerField(srv->out, client_pub, 1) + "\n", client_psk) << "server and client disagree on the PSK";
  EXPECT_NE(PeerField(srv->out, client_pub, 1), "(none)");
  EXPECT_NE(PeerField(srv->out, client_pub, 4), "0") << "no handshake at the server:\n" << srv->out;

  // Traffic goes through the tunnel; nothing leaves by the veth while the
  // kill switch is armed.
  const long in_before = rig_->Counter("in_tunnel");
  auto ping = rig_->InClient({"ping", "-c", "2", "-W", "2", Rig::kServerTunnelAddr});
  EXPECT_TRUE(ping && ping->Ok()) << (ping ? ping->out : "");
  EXPECT_GT(rig_->Counter("in_tunnel"), in_before);
  const long outside_before = rig_->Counter("outside_tunnel");
  auto leak = rig_->InClient({"ping", "-c", "1", "-W", "1", "-I", "vltc0", Rig::kInternetAddr});
  EXPECT_FALSE(leak && leak->Ok()) << "a ping left outside the tunnel";
  EXPECT_EQ(rig_->Counter("outside_tunnel"), outside_before);

  // The public status file: its fields and mode.
  auto status = AtOwner("stat -c %a /run/veltra-vpn.status; cat /run/veltra-vpn.status");
  EXPECT_EQ(status.out.substr(0, 4), "644\n") << status.out;
  auto st = nlohmann::json::parse(status.out.substr(status.out.find('\n') + 1), nullptr, false);
  ASSERT_TRUE(st.is_object()) << status.out;
  EXPECT_EQ(st.value("interface", ""), "veltravpn0") << status.out;
  EXPECT_EQ(st.value("server_id", ""), "de-ber-01") << status.out;
  EXPECT_EQ(st.value("city", ""), "Berlin") << status.out;
  EXPECT_TRUE(st.value("killswitch_active", false)) << status.out;
  EXPECT_TRUE(st.value("pq", false)) << status.out;
  EXPECT_FALSE(st.value("multi_hop", true)) << status.out;
  ASSERT_EQ(Connections().size(), 1u) << svc_->StateJson();

  // A second connect without a server is refused, and so is a switch to a
  // multi-hop route.
  auto second = AtOwner("\"$VVPN\" connect");
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.out.find("Error: another veltra-vpn connect is already managing the tunnel"), std::string::npos)
      << second.out;
  auto multi = AtOwner("\"$VVPN\" connect --exit-server ch-zrh-01");
  EXPECT_EQ(multi.exit_code, 1) << multi.out;
  EXPECT_NE(multi.out.find("cannot be switched to a multi-hop route"), std::string::npos) << multi.out;
  EXPECT_TRUE(Alive()) << ReadFile(log_);

  // disconnect stops the owner, whose teardown removes everything.
  auto down = AtOwner("\"$VVPN\" disconnect; echo rc=$?; ls /run/veltra-vpn.status 2>&1");
  EXPECT_NE(down.out.find("Disconnecting... OK"), std::string::npos) << down.out;
  EXPECT_NE(down.out.find("rc=0"), std::string::npos) << down.out;
  EXPECT_NE(down.out.find("No such file"), std::string::npos) << "status file left:\n" << down.out;
  ASSERT_TRUE(WaitUntil([&] { return !Alive(); }, milliseconds(5000)));
  owner_ = -1;
  const std::string final_log = ReadFile(log_);
  EXPECT_NE(final_log.find("Disconnecting...\n"), std::string::npos) << final_log;
  EXPECT_NE(final_log.find("Disconnected."), std::string::npos) << final_log;
  ExpectNothingLeft("after disconnect");
  EXPECT_TRUE(Connections().empty()) << "the API still holds: " << svc_->StateJson();
}

// An owner that dies at once on disconnect's SIGTERM ran no teardown: the
// tunnel it left must still be taken down, not reported as gone.
TEST_F(ConnectE2E, DisconnectTearsDownWhatAVanishedOwnerLeft) {
  StartOwner("de-ber-01");
  // The owner dies without its teardown; wireguard-go lives on in the
  // owner's mount namespace with its private /run.
  kill(owner_, SIGKILL);
  waitpid(owner_, nullptr, 0);
  const std::string pids = InClientOut({"ip", "netns", "pids", Rig::kClientNs});
  ASSERT_FALSE(pids.empty()) << "no wireguard-go left in the client namespace";
  owner_ = std::stoi(pids);
  // A stand-in owner that holds the lock and ends at once on SIGTERM.
  const fs::path fake = tmp_.path() / "veltra-vpn-owner";
  fs::copy_file("/bin/sleep", fake);
  auto stand_in =
      core::Start({"nsenter", "-t", std::to_string(owner_), "-m", "-n", "sh", "-c",
                   "exec 9>/run/veltra-vpn/connect.lock; flock 9; echo $$ >&9; exec " + fake.string() + " 600"},
                  {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
  ASSERT_TRUE(stand_in);
  std::this_thread::sleep_for(milliseconds(300));

  auto down = AtOwner("\"$VVPN\" disconnect; echo rc=$?; ls /run/veltra-vpn.status 2>&1");
  waitpid(*stand_in, nullptr, 0);
  EXPECT_NE(down.out.find("OK\nrc=0"), std::string::npos) << down.out;
  EXPECT_NE(down.out.find("No such file"), std::string::npos) << "status file left:\n" << down.out;
  owner_ = -1;
  ExpectNothingLeft("after the owner vanished");
  EXPECT_TRUE(Connections().empty()) << "the API still holds: " << svc_->StateJson();
}

// A crash that takes the tunnel with it (connect and its wireguard-go both
// killed) leaves wg-quick's policy rules, tables and resolvconf entry with
// the interface gone. The next run of the program removes them, and so does
// disconnect when the start-up clean-up stayed away (a process held the
// connect lock) and no kill switch was armed: the rules of both families and
// resolv.conf are again as they were before connect.
TEST_F(ConnectE2E, ACrashThatTakesTheTunnelLeavesNoRulesOrResolverBehind) {
  auto routing = [&] {
    return InClientOut({"ip", "-4", "rule", "show"}) + "--\n" + InClientOut({"ip", "-6", "rule", "show"}) + "--\n" +
           InClientOut({"cat", "/etc/resolv.conf"});
  };
  auto mountNs = [](pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ec).string();
  };
  const std::string before = routing();
  ASSERT_NE(before.find("nameserver 10.200.0.1"), std::string::npos) << before;
  const fs::path stand_in = tmp_.path() / "veltra-vpn-owner";
  fs::copy_file("/bin/sleep", stand_in);

  struct Case {
    const char* name;
    const char* settings;
    // Run in the crashed owner's namespaces by a stand-in that keeps its
    // private /run alive (and, when it takes the connect lock, ends on
    // disconnect's SIGTERM).
    std::string hold;
    const char* run;
    const char* want;
  } cases[] = {
      {"the next run", R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1"})",
       "exec " + stand_in.string() + " 600", "\"$VVPN\" version >/dev/null; echo rc=$?", "rc=0\n"},
      {"disconnect", R"({"kill_switch": false, "exit_country": "DE", "dns_server": "10.66.0.1"})",
       "exec 9>/run/veltra-vpn/connect.lock; flock 9; echo $$ >&9; exec " + stand_in.string() + " 600",
       "\"$VVPN\" disconnect; echo rc=$?", "OK\nrc=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(svc_->Reset());
    WriteConfig(c.settings);
    fs::remove(tmp_.path() / "owner.log");  // the last case's "Connected." is not this one's
    StartOwner("de-ber-01");
    auto holder = core::Start({"nsenter", "-t", std::to_string(owner_), "-m", "-n", "sh", "-c", c.hold},
                              {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
    ASSERT_TRUE(holder) << holder.error().Message();
    ASSERT_TRUE(WaitUntil([&] { return mountNs(*holder) == mountNs(owner_); }, milliseconds(10000)));

    // The owner first, so that nothing of it reacts to the interface going.
    kill(owner_, SIGKILL);
    waitpid(owner_, nullptr, 0);
    owner_ = *holder;
    if (c.hold.find("connect.lock") != std::string::npos) {
      const fs::path lock = "/proc/" + std::to_string(*holder) + "/root/run/veltra-vpn/connect.lock";
      ASSERT_TRUE(WaitUntil([&] { return core::TrimSpace(ReadFile(lock)) == std::to_string(*holder); }));
    }
    bool killed = false;
    std::istringstream pids(InClientOut({"ip", "netns", "pids", Rig::kClientNs}));
    for (pid_t p; pids >> p;) {
      if (core::TrimSpace(ReadFile("/proc/" + std::to_string(p) + "/comm")) == "wireguard-go") {
        killed = kill(p, SIGKILL) == 0 || killed;
      }
    }
    ASSERT_TRUE(killed) << "no wireguard-go in the client namespace";
    ASSERT_TRUE(WaitUntil([&] {
      return InClientOut({"ip", "link", "show", "veltravpn0"}).find("does not exist") != std::string::npos;
    }));
    const std::string crashed = routing();
    ASSERT_NE(crashed.find("lookup 51820"), std::string::npos) << "the crash left no rules:\n" << crashed;
    ASSERT_NE(crashed.find("nameserver 10.66.0.1"), std::string::npos) << "the crash left no entry:\n" << crashed;

    auto r = AtOwner(c.run);
    EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    EXPECT_EQ(routing(), before);
    ExpectNothingLeft(c.name);
    kill(*holder, SIGKILL);
    waitpid(*holder, nullptr, 0);
    owner_ = -1;
  }
}

// An interrupt during the road ends the process at once, by that signal.
TEST_F(ConnectE2E, InterruptDuringTheRoadEndsAtOnce) {
  ScriptedAnswer slow;
  slow.method = "POST";
  slow.path = "/api/v1/connect";
  slow.status = 503;
  slow.body = R"({"error":"busy"})";
  slow.delay_ms = 20000;
  ASSERT_TRUE(svc_->Script(slow));
  log_ = tmp_.path() / "road.log";
  // A child of this thread, not of the process library's reaper: its exit
  // status is the point.
  const std::vector<std::string> argv = InPrivateRun("exec \"$VVPN\" connect de-ber-01 >" + log_.string() + " 2>&1");
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  owner_ = fork();
  if (owner_ == 0) {
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  ASSERT_GT(owner_, 0);
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(log_).find("session authorized...") != std::string::npos; }, milliseconds(20000)))
      << ReadFile(log_);
  const auto sent = std::chrono::steady_clock::now();
  kill(owner_, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(owner_, &status, 0), owner_);
  owner_ = -1;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, milliseconds(2000)) << "the road went on after the interrupt";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status << "\n" << ReadFile(log_);
  EXPECT_EQ(ReadFile(log_).find("Disconnecting"), std::string::npos) << ReadFile(log_);
}

// Each failure ends with its text, releases the connection it got and
// leaves nothing armed.
TEST_F(ConnectE2E, FailuresEndWithTheirTextAndLeaveNothingArmed) {
  const std::string srv_key = rig_->ServerPublicKey();
  const std::string answer_head =
      R"({"connection_id":"conn-scripted","server_id":"de-ber-01","city":"Berlin","location":"de",)"
      R"("server_endpoint":"10.200.0.1:51820","server_public_key":")" +
      srv_key + R"(","tunnel_ip":"10.66.0.9/32","dns":"10.66.0.1")";
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* want;
    bool released;
  } cases[] = {
      {"payment required", 402, R"({"error":"no active VPN subscription"})",
       "No active subscription? Run `veltra-vpn upgrade` to purchase one.", false},
      {"no box", 200, answer_head + "}",
       "Error: post-quantum protection unavailable — the server returned no PSK; refusing a classical-only "
       "connection. Try another server.",
       true},
      {"plain key only", 200, answer_head + R"(,"preshared_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})",
       "Error: pqpsk: the server sent an unsealed preshared key", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(svc_->Reset());
    ASSERT_TRUE(svc_->Script("POST", "/api/v1/connect", c.status, c.body));
    auto r = Client("\"$VVPN\" connect de-ber-01; echo rc=$?; ls /run/veltra-vpn.status 2>&1");
    EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("No such file"), std::string::npos) << "status file written:\n" << r.out;
    bool released = false;
    for (const auto& req : svc_->Requests()) {
      released |= req.method == "DELETE" && req.path == "/api/v1/connect/conn-scripted";
    }
    EXPECT_EQ(released, c.released);
    ExpectNothingLeft(c.name);
  }

  // A kill switch that cannot be armed: nft refuses every rule load in
  // this run (the real nft answers everything else).
  ASSERT_TRUE(svc_->Reset());
  const fs::path fake = tmp_.path() / "nft";
  const fs::path real = tmp_.path() / "nft.real";
  std::ofstream(real).close();
  std::ofstream(fake) << "#!/bin/sh\n[ \"$1\" = -f ] && { echo 'Error: Could not process rule' >&2; exit 1; }\nexec "
                      << real.string() << " \"$@\"\n";
  fs::permissions(fake, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  auto nft_path = core::LookPath("nft");
  ASSERT_TRUE(nft_path);
  auto r = Client("mount --bind " + *nft_path + " " + real.string() + " && mount --bind " + fake.string() + " " +
                  *nft_path + " && \"$VVPN\" connect de-ber-01; echo rc=$?");
  EXPECT_NE(r.out.find("Error: kill switch requested but failed to arm: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refusing to connect without leak protection"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
  EXPECT_TRUE(Connections().empty()) << "not released: " << svc_->StateJson();
  ExpectNothingLeft("kill switch refused");

  // A connect lock that cannot be taken for another reason than a running
  // owner is reported as that, and nothing goes on as a second owner.
  r = Client(
      "mkdir -m 0700 -p /run/veltra-vpn && mkdir /run/veltra-vpn/connect.lock && "
      "\"$VVPN\" connect de-ber-01; echo rc=$?");
  EXPECT_NE(r.out.find("Error: open connect lock"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("already managing the tunnel"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("keys generated"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
}

// A second connect names another server: the owner switches, the waiting
// connect ends with "OK", and the new session again carries the key the
// service sealed for it.
TEST_F(ConnectE2E, ASwitchWhileConnectedLandsSealed) {
  StartOwner("de-ber-01");
  const auto before = Connections();
  ASSERT_EQ(before.size(), 1u) << svc_->StateJson();

  auto sw = AtOwner("\"$VVPN\" connect nl-ams-01; echo rc=$?; ls /run/veltra-vpn/switch.request 2>&1");
  EXPECT_NE(sw.out.find("Switching to nl-ams-01... OK\n"), std::string::npos) << sw.out << ReadFile(log_);
  EXPECT_NE(sw.out.find("rc=0"), std::string::npos) << sw.out;
  EXPECT_NE(sw.out.find("No such file"), std::string::npos) << "the request was left behind:\n" << sw.out;
  EXPECT_NE(ReadFile(log_).find("Switching to nl-ams-01...\n"), std::string::npos) << ReadFile(log_);

  auto st = nlohmann::json::parse(AtOwner("cat /run/veltra-vpn.status").out, nullptr, false);
  ASSERT_TRUE(st.is_object());
  EXPECT_EQ(st.value("server_id", ""), "nl-ams-01");
  EXPECT_TRUE(st.value("pq", false));
  EXPECT_TRUE(st.value("killswitch_active", false));
  // The old connection is released; the new one is on the named server.
  const auto after = Connections();
  ASSERT_EQ(after.size(), 1u) << svc_->StateJson();
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(svc_->StateJson().find("nl-ams-01"), std::string::npos) << svc_->StateJson();

  // The running key is the one the service sealed to the new ML-KEM key.
  std::string client_pub = AtOwner("wg show veltravpn0 public-key").out;
  if (!client_pub.empty()) client_pub.pop_back();
  const std::string client_psk = AtOwner("wg show veltravpn0 preshared-keys | cut -f2").out;
  auto ping = rig_->InClient({"ping", "-c", "1", "-W", "3", Rig::kServerTunnelAddr});
  EXPECT_TRUE(ping && ping->Ok()) << (ping ? ping->out : "");
  auto srv = rig_->InServer({"wg", "show", Rig::kServerInterface, "dump"});
  ASSERT_TRUE(srv);
  EXPECT_EQ(PeerField(srv->out, client_pub, 1) + "\n", client_psk) << srv->out;
  EXPECT_NE(PeerField(srv->out, client_pub, 1), "(none)");
  bool sealed = false;
  for (const auto& req : svc_->Requests()) {
    if (req.method == "POST" && req.path == "/api/v1/connect") {
      sealed = req.body.find("\"server_id\":\"nl-ams-01\"") != std::string::npos &&
               req.body.find("\"pq_pub\":\"") != std::string::npos;
    }
  }
  EXPECT_TRUE(sealed) << "the switch's request carried no ML-KEM key";
}

// Heartbeats answered 401 even after a token refresh end the session.
TEST_F(ConnectE2E, AHeartbeatRefusedWith401Disconnects) {
  StartOwner("de-ber-01", "export VELTRA_TEST_SUPERVISION=heartbeat_tick=200ms,heartbeat_every=1s; ");
  const auto ids = Connections();
  ASSERT_EQ(ids.size(), 1u);
  ScriptedAnswer refused;
  refused.method = "POST";
  refused.path = "/api/v1/connect/" + ids[0] + "/heartbeat";
  refused.status = 401;
  refused.body = R"({"error":"token expired"})";
  refused.count = 0;
  ASSERT_TRUE(svc_->Script(refused));
  ASSERT_TRUE(WaitUntil([&] { return !Alive(); }, milliseconds(30000))) << ReadFile(log_);
  owner_ = -1;
  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("Disconnecting: session or subscription expired\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Disconnected."), std::string::npos) << log;
  ExpectNothingLeft("after the 401");
  EXPECT_TRUE(Connections().empty()) << svc_->StateJson();
}

// The tests that wait for the supervision's timers (ctest -L slow).
class ConnectE2ESlow : public ConnectE2E {};

// The server stops answering WireGuard: the watchdog re-handshakes, then
// reconnects; once the server answers again the tunnel carries traffic.
// The limits are shortened (a stale handshake after 15 s instead of 180 s),
// which also re-handshakes a healthy tunnel now and then: only the
// reconnect shows that the re-handshake did not help.
TEST_F(ConnectE2ESlow, ADeadPeerIsReHandshakenThenReconnected) {
  using namespace std::chrono_literals;
  constexpr auto kWatchdogTick = 2s;
  StartOwner("de-ber-01", "export VELTRA_TEST_SUPERVISION=watchdog_tick=2s,stale=15s,grace=6s; ");
  const auto first = Connections();
  ASSERT_EQ(first.size(), 1u);
  const size_t from = ReadFile(log_).size();
  auto drop = rig_->InServer(
      {"nft", "-f", "-"}, {.stdin_data = "table inet vlt_drop {\n chain in {\n  type filter hook input priority -5;\n"
                                         "  udp dport 51820 drop\n }\n}\n"});
  ASSERT_TRUE(drop && drop->Ok()) << (drop ? drop->out + drop->err : drop.error().Message());
  struct Undrop {
    Rig* rig;
    ~Undrop() { (void)rig->InServer({"nft", "delete", "table", "inet", "vlt_drop"}); }
  } undrop{rig_};

  auto seen = [&](const std::string& text, size_t after) {
    const std::string log = ReadFile(log_);
    return log.size() > after && log.find(text, after) != std::string::npos;
  };
  auto at = [&](const std::string& text, size_t after) { return ReadFile(log_).find(text, after); };
  ASSERT_TRUE(WaitUntil([&] { return seen("Watchdog: tunnel idle — re-handshaking", from); }, milliseconds(90000)))
      << ReadFile(log_);
  const size_t rehandshake = at("Watchdog: tunnel idle — re-handshaking", from);
  ASSERT_TRUE(
      WaitUntil([&] { return seen("Watchdog: tunnel still dead — reconnecting", rehandshake); }, milliseconds(90000)))
      << ReadFile(log_);
  const size_t reconnect = at("Watchdog: tunnel still dead — reconnecting", rehandshake);

  // The API is beyond the client's link, so the reconnect's request enters
  // the dead tunnel: connect's four attempts fail, 200 ms, 1 s and 3 s
  // apart, each within the request's 30 s deadline (a fresh dial gives up
  // after its 10 s); the tunnel is then stopped, and the third watchdog
  // tick that finds no interface reconnects by the uplink. The old
  // connection's release goes through the new tunnel, as dead as the old
  // one, and fails (it is not retried): a connection the first was not is
  // the sign of the reconnect.
  constexpr auto kDeadTunnelRequest = 4 * 30s + 200ms + 1s + 3s;
  constexpr auto kLanded = 60s;  // a reconnect by the uplink, on a busy machine
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& id : Connections()) {
          if (id != first[0]) return true;
        }
        return false;
      },
      kDeadTunnelRequest + 3 * kWatchdogTick + kLanded))
      << svc_->StateJson() << ReadFile(log_);
  EXPECT_TRUE(seen("Watchdog: tunnel interface gone — reconnecting", reconnect)) << ReadFile(log_);

  // Once the server answers again: the tunnel up now does, or the next
  // reconnect brings one up that does, by the same road at worst.
  (void)rig_->InServer({"nft", "delete", "table", "inet", "vlt_drop"});
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto ping = rig_->InClient({"ping", "-c", "1", "-W", "1", Rig::kServerTunnelAddr});
        return ping && ping->Ok();
      },
      kDeadTunnelRequest + 3 * kWatchdogTick + kLanded))
      << ReadFile(log_);
  EXPECT_TRUE(Alive()) << ReadFile(log_);
}

// Listening sockets on the client namespace's loopback, made from a thread
// that enters the namespace (the sockets stay there after it leaves). A
// full listener has its one-place accept queue taken, so further connects
// to it hang until the prober gives up on them.
struct LoopbackTargets {
  std::vector<core::Fd> fds;
  std::vector<int> ports;
};
LoopbackTargets ListenInClient(int open_count, bool one_full) {
  LoopbackTargets t;
  std::thread([&] {
    if (!EnterNetns(Rig::kClientNs)) return;
    auto listen_on = [&](int backlog) -> sockaddr_in {
      core::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), backlog) != 0 ||
          ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return sockaddr_in{};
      }
      t.ports.push_back(ntohs(a.sin_port));
      t.fds.push_back(std::move(fd));
      return a;
    };
    for (int i = 0; i < open_count; ++i) listen_on(64);
    if (one_full) {
      sockaddr_in a = listen_on(0);
      core::Fd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (filler && ::connect(filler.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        t.fds.push_back(std::move(filler));
      }
    }
  }).join();
  return t;
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// connect -i in a real terminal: the table fills in while the servers are
// timed on loopback, the prompt turns a wrong number away, and the server
// picked by its row is the one connected.
TEST_F(ConnectE2E, InteractivePickerConnectsTheChosenServer) {
  VELTRA_REQUIRE_TOOL("tmux");
  LoopbackTargets targets = ListenInClient(3, true);
  ASSERT_EQ(targets.ports.size(), 4u) << "could not listen in the client namespace";
  auto server = [&](const char* id, const char* loc, const char* city, double load, std::string ip, int port,
                    bool online = true) {
    return nlohmann::json{{"id", id},           {"location", loc},         {"city", city},         {"load", load},
                          {"active_peers", 10}, {"pq_enabled", true},      {"p2p_enabled", false}, {"online", online},
                          {"public_ip", ip},    {"obfuscation_port", port}};
  };
  const auto& p = targets.ports;
  nlohmann::json list = nlohmann::json::array({
      server("de-fra-01", "de", "Frankfurt", 0.42, "127.0.0.1", p[0]),
      server("de-ber-01", "de", "Berlin", 0.18, "127.0.0.1", p[1]),
      server("ch-zrh-01", "ch", "Zurich", 0.65, "127.0.0.1", p[2]),
      server("nl-ams-01", "nl", "Amsterdam", 0.31, "127.0.0.1", p[3]),  // never answers
      server("us-nyc-01", "us", "New York", 0.87, "", 0),               // no address: never timed
      server("se-sto-01", "se", "Stockholm", 0.05, "127.0.0.1", p[0], false),
  });
  ScriptedAnswer servers;
  servers.method = "GET";
  servers.path = "/api/v1/servers";
  servers.body = nlohmann::json{{"servers", list}, {"count", list.size()}}.dump();
  servers.count = 0;
  ASSERT_TRUE(svc_->Script(servers));

  Tmux t;
  std::string command = "exec";
  for (const auto& a : InPrivateRun("exec env TERM=screen LANG=C.UTF-8 \"$VVPN\" connect -i")) {
    command += " " + ShellQuote(a);
  }
  ASSERT_TRUE(t.Start("pick", command, 110, 30));
  owner_ = t.PanePid();
  ASSERT_GT(owner_, 0);
  auto screen_has = [&](const std::vector<std::string>& screen, const std::string& text) {
    for (const auto& row : screen) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  };
  // Live: first nothing measured, then the three that answer, all before
  // the question (the silent one keeps the sweep going for seconds).
  ASSERT_TRUE(t.WaitFor("measuring latency  0/5")) << DumpScreen(t.Screen());
  std::vector<std::string> partial;
  ASSERT_TRUE(WaitUntil([&] {
    partial = t.Screen();
    return screen_has(partial, "measuring latency  3/5");
  })) << DumpScreen(t.Screen());
  EXPECT_FALSE(screen_has(partial, "Select [")) << DumpScreen(partial);
  ASSERT_TRUE(t.WaitFor("Select [1-5] or server id:")) << DumpScreen(t.Screen());

  // The committed table: rows in location and city order, latencies for
  // the servers that answered, "-" for the others, and the progress line
  // that stays for them.
  const auto table = t.Screen();
  auto row_of = [&](const std::string& id) -> std::string {
    for (const auto& row : table) {
      if (row.find(id) != std::string::npos) return row;
    }
    return "";
  };
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"  1", "ch-zrh-01"}, {"  2", "de-ber-01"}, {"  3", "de-fra-01"}, {"  4", "nl-ams-01"}, {"  5", "us-nyc-01"}};
  for (const auto& [number, id] : rows) EXPECT_TRUE(row_of(id).starts_with(number)) << id << "\n" << DumpScreen(table);
  for (const char* id : {"ch-zrh-01", "de-ber-01", "de-fra-01"}) {
    EXPECT_NE(row_of(id).find(" ms "), std::string::npos) << DumpScreen(table);
  }
  for (const char* id : {"nl-ams-01", "us-nyc-01"}) {
    EXPECT_EQ(row_of(id).find(" ms "), std::string::npos) << DumpScreen(table);
  }
  EXPECT_TRUE(screen_has(table, "measuring latency  3/5")) << DumpScreen(table);
  EXPECT_FALSE(screen_has(table, "se-sto-01")) << "an offline server was listed";

  ASSERT_TRUE(t.SendKeys({"0", "Enter"}));
  ASSERT_TRUE(t.WaitFor("  Out of range.")) << DumpScreen(t.Screen());
  ASSERT_TRUE(t.SendKeys({"2", "Enter"}));

  // The row's server is the one connected.
  std::string status;
  ASSERT_TRUE(WaitUntil([&] {
    status = AtOwner("cat /run/veltra-vpn.status 2>/dev/null").out;
    return status.find("server_id") != std::string::npos;
  })) << DumpScreen(t.Screen());
  auto st = nlohmann::json::parse(status, nullptr, false);
  ASSERT_TRUE(st.is_object()) << status;
  EXPECT_EQ(st.value("server_id", ""), "de-ber-01") << status;
  EXPECT_EQ(st.value("city", ""), "Berlin") << status;

  auto down = AtOwner("\"$VVPN\" disconnect; echo rc=$?");
  EXPECT_NE(down.out.find("rc=0"), std::string::npos) << down.out;
  const pid_t owner = owner_;
  ASSERT_TRUE(WaitUntil([&] {
    return ::kill(owner, 0) != 0 ||
           ReadFile("/proc/" + std::to_string(owner) + "/stat").find(") Z") != std::string::npos;
  }));
  owner_ = -1;
  ExpectNothingLeft("after the picked connection");
  EXPECT_TRUE(Connections().empty()) << "the API still holds: " << svc_->StateJson();
}

// status as root reads the tunnel itself; as any other user the public
// status file that the owner, root, wrote.
TEST_F(ConnectE2E, StatusShowsTheTunnelToRootAndThePublicFileToOthers) {
  StartOwner("de-ber-01");
  auto ping = rig_->InClient({"ping", "-c", "2", "-W", "3", Rig::kServerTunnelAddr});
  EXPECT_TRUE(ping && ping->Ok()) << (ping ? ping->out : "");

  const std::string root = AtOwner("\"$VVPN\" status").out;
  const std::string endpoint = std::string(Rig::kServerVethAddr) + ":" + std::to_string(Rig::kServerPort);
  for (const std::string& part : std::vector<std::string>{
           "  o  Status   Connected\n", "     Server   " + endpoint + "\n", "     Tunnel   10.",
           "     Egress   " + std::string(Rig::kServerVethAddr) + "\n", "     Uptime   00:0", " ms\n",
           "     Traffic  v ", "/s)  ^ ", "     Crypto   ", "  [KS]  [DNS]  [PAD]  [PQ]\n"}) {
    EXPECT_NE(root.find(part), std::string::npos) << part << "\n" << root;
  }
  EXPECT_EQ(root.find("run '"), std::string::npos) << root;

  // Nobody with no settings of its own: the defaults light no DNS or PAD,
  // the file lights KS and PQ. Nobody runs a copy: the build tree may sit
  // under a private folder.
  TempDir shared;
  fs::permissions(shared.path(), fs::perms(0755));
  const fs::path program = CopyForOthers(VELTRA_CLI_PATH, shared.path());
  ASSERT_FALSE(program.empty());
  const std::string user = AtOwner("setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent " +
                                   program.string() + " status; echo rc=$?")
                               .out;
  for (const std::string& part : std::vector<std::string>{
           "  o  Status   Connected\n", "     Server   Berlin [de-ber-01]\n", "     Uptime   00:0",
           "  [KS]  [DNS]  [PAD]  [PQ]\n", "veltra-vpn status' for traffic and handshake details\n", "rc=0"}) {
    EXPECT_NE(user.find(part), std::string::npos) << part << "\n" << user;
  }
  EXPECT_EQ(user.find("Traffic"), std::string::npos) << user;

  const std::string piped = AtOwner("\"$VVPN\" status --watch </dev/null 2>&1 | cat").out;
  EXPECT_NE(piped.find("status --watch needs a terminal; printing once\n"), std::string::npos) << piped;
  EXPECT_NE(piped.find("Connection Status"), std::string::npos) << piped;
}

// On a terminal: the connected session's panel below the output, events
// above it, status --watch redrawn in place beside it, and Ctrl+C giving
// both terminals back with the cursor shown.
TEST_F(ConnectE2E, PanelAndLiveStatusOnATerminal) {
  VELTRA_REQUIRE_TOOL("tmux");
  const fs::path pid_file = tmp_.path() / "owner.pid";
  std::string command;
  for (const auto& arg :
       InPrivateRun("export LANG=C.UTF-8; echo $$ >" + pid_file.string() + "; exec \"$VVPN\" connect de-ber-01")) {
    command += "'" + arg + "' ";
  }
  Tmux owner;
  // The pane's shell outlives Ctrl+C, so the pane stays to be read.
  ASSERT_TRUE(owner.Start("owner", "trap 'echo [trap]' INT; " + command + "; echo \"[exit $?]\"; sleep 300", 80, 40));
  ASSERT_TRUE(owner.WaitFor("GERMANY")) << DumpScreen(owner.Screen());
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(pid_file).empty(); }));
  owner_ = std::stoi(ReadFile(pid_file));

  // The box: icon and name, city, status and tags, the two rate lines and
  // the addresses, once.
  ASSERT_TRUE(owner.WaitFor("● protected")) << DumpScreen(owner.Screen());
  auto screen = owner.Screen();
  EXPECT_EQ(RowsWith(screen, "GERMANY").size(), 1u) << DumpScreen(screen);
  EXPECT_EQ(RowsWith(screen, "Berlin").size() >= 1, true) << DumpScreen(screen);
  for (const char* part : {"[KS] [DNS] [PAD] [PQ]", "▼ DOWN", "▲ UP", "exit 10.200.0.1", "tunnel 10.", "╭", "╰"}) {
    EXPECT_EQ(RowsWith(screen, part).size(), 1u) << part << "\n" << DumpScreen(screen);
  }
  const size_t top = RowsWith(screen, "╭")[0];

  // A line the owner prints lands above the box.
  auto sw = AtOwner("timeout 60 \"$VVPN\" connect nl-ams-01");
  ASSERT_TRUE(owner.WaitFor("  Switching to nl-ams-01...")) << DumpScreen(owner.Screen()) << sw.out;
  screen = owner.Screen();
  EXPECT_LT(RowsWith(screen, "Switching to nl-ams-01")[0], RowsWith(screen, "╭")[0]) << DumpScreen(screen);
  EXPECT_GE(RowsWith(screen, "╭")[0], top);
  EXPECT_EQ(RowsWith(screen, "GERMANY").size(), 1u) << DumpScreen(screen);

  // status --watch in the owner's namespaces, on a terminal of its own.
  Tmux watch;
  ASSERT_TRUE(watch.Start("watch",
                          "trap 'echo [trap]' INT; nsenter -t " + std::to_string(owner_) +
                              " -m -n env LANG=C.UTF-8 " VELTRA_CLI_PATH
                              " status --watch; echo \"[exit $?]\"; sleep 300",
                          80, 24));
  ASSERT_TRUE(watch.WaitFor("     Uptime   ")) << DumpScreen(watch.Screen());
  EXPECT_FALSE(watch.CursorVisible());
  auto uptime = [&] {
    const auto rows = watch.Screen();
    const auto at = RowsWith(rows, "     Uptime   ");
    return at.empty() ? std::string() : rows[at[0]];
  };
  const std::string first = uptime();
  ASSERT_TRUE(WaitUntil([&] { return uptime() != first && !uptime().empty(); })) << DumpScreen(watch.Screen());
  // Redrawn in place: one frame on screen, not one per second.
  EXPECT_EQ(RowsWith(watch.Screen(), "Connection Status").size(), 1u) << DumpScreen(watch.Screen());
  ASSERT_TRUE(watch.SendKeys({"C-c"}));
  ASSERT_TRUE(watch.WaitFor("[exit 130]")) << DumpScreen(watch.Screen());
  EXPECT_TRUE(watch.CursorVisible());
  screen = watch.Screen();
  EXPECT_EQ(RowsWith(screen, "Connection Status").size(), 1u) << DumpScreen(screen);
  EXPECT_EQ(RowsWith(screen, "Ctrl+C to exit").size(), 1u) << DumpScreen(screen);

  // Ctrl+C on the owner: the panel goes, the teardown's lines stay.
  EXPECT_FALSE(owner.CursorVisible());
  ASSERT_TRUE(owner.SendKeys({"C-c"}));
  ASSERT_TRUE(owner.WaitFor("[exit 0]")) << DumpScreen(owner.Screen());
  screen = owner.Screen();
  EXPECT_TRUE(RowsWith(screen, "GERMANY").empty()) << DumpScreen(screen);
  EXPECT_TRUE(RowsWith(screen, "╭").empty()) << DumpScreen(screen);
  EXPECT_EQ(RowsWith(screen, "Disconnected.").size(), 1u) << DumpScreen(screen);
  EXPECT_TRUE(owner.CursorVisible());
  owner_ = -1;
  ExpectNothingLeft("after the terminal session");
}

}  // namespace
}  // namespace veltra::testing
