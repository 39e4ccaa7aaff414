// The session's recoveries and the supervision tasks against a fake host:
// every call the host gets is logged as a line, the API's answers and the
// handshake ages are scripted, and time is passed in. The heartbeat's
// reading of a 401 and its refresh runs against the local test service.
#include "veltra-vpn/session/supervision.h"

#include <cstdlib>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "api/client_testing.h"
#include "api/errors.h"
#include "core/console.h"
#include "core/console_testing.h"
#include "veltra-vpn/common/services.h"
#include "veltra-vpn/session/host_steps.h"

namespace veltra::cmd {
namespace {

using namespace std::chrono_literals;

const std::string kPriv = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string kServerKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
const std::string kPsk = "FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=";

core::Error Status(int code) { return api::StatusError{code, "", {}}.ToError(); }

models::ConnectResponse SingleAnswer(const std::string& id) {
  models::ConnectResponse r;
  r.ConnectionID = id;
  r.ServerID = "de-1";
  r.City = "Berlin";
  r.ServerEndpoint = "203.0.113.10:51820";
  r.ServerPublicKey = kServerKey;
  r.TunnelIP = "10.66.0.2/32";
  r.DNS = "10.66.0.1";
  r.PSKBox = "sealed:" + kPsk;
  return r;
}

models::MultiHopResponse MultiAnswer(const std::string& id) {
  models::MultiHopResponse r;
  r.ConnectionID = id;
  r.ServerEndpoint = "203.0.113.10:51820";
  r.ServerPublicKey = kServerKey;
  r.TunnelIP = "10.66.0.2/32";
  r.DNS = "10.66.0.1";
  r.PSKBox = "sealed:" + kPsk;
  r.Hops = 3;
  r.EntryCountry = "DE";
  r.RelayCountry = "NL";
  r.ExitCountry = "CH";
  return r;
}

// A host whose every call is a line of the log.
class FakeHost {
 public:
  FakeHost() {
    h.requestConnection = [this](const Route& r, std::string_view pub, const pqpsk::Key& pq) -> core::Result<Grant> {
      Log(fmt::format("connect multi={} server={} exit={}/{} pub={} pq={}", r.multi_hop, r.server_id, r.exit_server,
                      r.exit_country, pub == kPriv ? "priv!" : pub, pq.Public().empty() ? "none" : "yes"));
      if (on_request) on_request();
      std::lock_guard lock(mu);
      if (answers.empty()) {
        ++issued;
        return Grant(SingleAnswer("c-" + std::to_string(issued + 1)));
      }
      auto a = std::move(answers.front());
      answers.pop_front();
      return a;
    };
    h.openSealedKey = [](const pqpsk::Key&, Grant& g) -> core::Status {
      if (g.pskBox().rfind("sealed:", 0) == 0) {
        g.presharedKey() = g.pskBox().substr(7);
        return {};
      }
      if (g.pskBox().empty() && !g.presharedKey().empty()) return core::Fail(pqpsk::kErrUnsealedKey);
      return {};
    };
    h.release = [this](const std::string& id) -> core::Status {
      Log("release " + id);
      return {};
    };
    h.closeIdleConnections = [this] { Log("close idle connections"); };
    h.heartbeat = [this](const std::string& id) -> core::Status {
      Log("heartbeat " + id);
      std::lock_guard lock(mu);
      if (beats.empty()) return {};
      const int code = beats.front();
      beats.pop_front();
      if (code == 0) return {};
      // A negative code: that status with a page in front of the service
      // (not its JSON).
      return core::Fail(api::StatusError{.Code = std::abs(code), .ForeignBody = code < 0}.ToError());
    };
    h.startTunnel = [this](const std::string& cfg, const std::string& id, bool) -> core::Status {
      Log("start " + id + (cfg.find("PresharedKey = " + kPsk) != std::string::npos ? " psk" : " no-psk"));
      return start_result;
    };
    h.stopTunnel = [this] { Log("stop"); };
    h.tunnelAddrs = [this]() -> core::Result<std::vector<std::string>> {
      Log("read tunnel addresses");
      return kernel_addrs;
    };
    h.handshakeAge = [this]() -> core::Result<std::optional<std::chrono::nanoseconds>> {
      std::lock_guard lock(mu);
      if (ages.empty()) return std::optional<std::chrono::nanoseconds>(1s);
      auto a = ages.front();
      ages.pop_front();
      return a;
    };
    h.startStealth = [this](const Grant&, std::string& cfg) -> core::Status {
      Log("stealth start");
      if (!stealth_result) return stealth_result;
      cfg += "# via stealth\n";
      return {};
    };
    h.stopStealth = [this] { Log("stealth stop"); };
    h.armKillSwitch = [this](const Grant& g, bool stealth, const std::vector<std::string>& addrs) -> core::Status {
      std::string list;
      for (const auto& a : addrs) list += (list.empty() ? "" : ",") + a;
      Log(fmt::format("killswitch {} stealth={} tunnel={}", g.serverEndpoint(), stealth, list));
      return killswitch_result;
    };
    h.disarmKillSwitch = [this]() -> core::Status {
      Log("killswitch off");
      return {};
    };
    h.blockDNS = [this](const Grant& g) -> core::Status {
      Log("dns " + g.dns());
      return dns_result;
    };
    h.enableSplit = [this]() -> core::Status {
      Log("split");
      return split_result;
    };
    h.startPadding = [this](const Grant& g) -> core::Status {
      Log("pad start " + g.serverEndpoint());
      return padding_result;
    };
    h.stopPadding = [this] { Log("pad stop"); };
    h.updateStatus = [this](const std::function<void(tunnel::PublicStatus&)>& change) {
      std::lock_guard lock(mu);
      change(status);
      log.push_back(fmt::format("status server={} city={} multi={} pq={} split={}", status.server_id, status.city,
                                status.multi_hop, status.pq, status.split_tunnel));
    };
    h.notify = [this](const std::string& urgency, const std::string& title, const std::string& body) {
      Log("notify " + urgency + " " + title + ": " + body);
    };
    h.sleep = [this](std::chrono::milliseconds) {
      std::lock_guard lock(mu);
      ++sleeps;
    };
  }

  void Log(std::string line) {
    std::lock_guard lock(mu);
    log.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu);
    return std::exchange(log, {});
  }

  SessionHost h;
  std::mutex mu;
  std::vector<std::string> log;
  std::deque<core::Result<Grant>> answers;  // after these: c-2, c-3, ...
  int issued = 0;
  // Status codes, 0 for success, a negative one for that status on a
  // proxy's page; after these: success.
  std::deque<int> beats;
  std::deque<core::Result<std::optional<std::chrono::nanoseconds>>> ages;  // after these: 1 s
  std::function<void()> on_request;
  core::Status start_result, stealth_result, killswitch_result, dns_result, split_result, padding_result;
  core::Result<std::vector<std::string>> kernel_addrs;  // on the tunnel interface; none by default
  tunnel::PublicStatus status;
  int sleeps = 0;
};

class Supervised : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = core::SetErrSink(err_);
    s_.services = &services_;
    s_.host = &fake_.h;
    s_.privKey = kPriv;
    s_.pubKey = "client-public-key";
    s_.route.server_id = "de-1";
    s_.connID = "c-1";
    s_.wgConfig = "old config";
    auto running = SingleAnswer("c-1");
    running.TunnelIP = "10.66.0.1/32";
    s_.grant.emplace(running);
  }
  void TearDown() override { core::SetErrSink(prev_); }
  config::Config& cfg() { return services_.settings; }
  DisconnectRequest Disconnects() {
    return [this](const std::string& reason) { disconnects_.push_back(reason); };
  }

  Services services_{config::Config{}, api::ClientOptions{}, nullptr};
  FakeHost fake_;
  VpnSession s_;
  std::shared_ptr<core::testing::TextSink> err_ = std::make_shared<core::testing::TextSink>();
  std::shared_ptr<core::Sink> prev_;
  std::vector<std::string> disconnects_;
};

using Lines = std::vector<std::string>;

// The host's steps in connect's order, the running tunnel replaced: one
// status write once everything around the tunnel is in place.
TEST_F(Supervised, AReconnectIsSealedAndReappliesEverythingInOrder) {
  s_.killSwitch = true;
  cfg().Obfuscation = true;
  cfg().DNSBlocking = true;
  cfg().Padding = true;
  auto stealthy = SingleAnswer("c-2");
  stealthy.ObfuscationEndpoint = "wss://203.0.113.5:443";
  fake_.answers = {Grant(stealthy)};
  ASSERT_TRUE(s_.reconnect());
  EXPECT_EQ(fake_.Take(), (Lines{
                              "connect multi=false server=de-1 exit=/ pub=client-public-key pq=yes",
                              // Before the old tunnel goes: its address and the new one,
                              // and the new stealth endpoint let out before the transport
                              // goes there.
                              "killswitch 203.0.113.10:51820 stealth=true tunnel=10.66.0.1,10.66.0.2",
                              "stealth stop",
                              "stealth start",
                              "stop",
                              "start c-2 psk",
                              "release c-1",
                              "split",
                              "dns 10.66.0.1",
                              "status server=de-1 city=Berlin multi=false pq=true split=true",
                              "pad stop",
                              "pad start 203.0.113.10:51820",
                          }));
  EXPECT_EQ(s_.currentConnID(), "c-2");
  EXPECT_NE(s_.wgConfig.find("PresharedKey = " + kPsk), std::string::npos);
  EXPECT_NE(s_.wgConfig.find("# via stealth"), std::string::npos);
  ASSERT_TRUE(s_.grant.has_value());
  EXPECT_EQ(s_.grant->tunnelAddress(), "10.66.0.2");
  EXPECT_EQ(err_->Text(), "");
}

// Connect's road runs the same list on the same host: nothing to stop
// first, the kill switch naming what the kernel has on the interface (a
// dead owner's tunnel), and that owner's connection released once the new
// tunnel is up. A step the road cannot go without undoes what came before.
TEST_F(Supervised, ConnectRunsTheSameHostStepsAndUndoesThemOnAFailure) {
  struct StepLog final : StepReport {
    explicit StepLog(FakeHost& f) : fake(f) {}
    void Warned(std::string_view step, const core::Error& why) override {
      fake.Log(fmt::format("warned {}: {}", step, why.Message()));
    }
    void Released(const std::string& id, const core::Status& answer) override {
      fake.Log(fmt::format("released {} {}", id, answer ? "ok" : "failed"));
    }
    FakeHost& fake;
  } report(fake_);
  cfg().Obfuscation = true;
  auto answer = SingleAnswer("c-2");
  answer.ObfuscationEndpoint = "wss://203.0.113.5:443";
  answer.PresharedKey = kPsk;  // opened
  const Grant grant(answer);
  std::string wg_config = grant.wgConfig(kPriv).value();
  HostPlan plan;
  plan.grant = &grant;
  plan.wg_config = &wg_config;
  plan.route.server_id = "de-1";
  plan.kill_switch = plan.stealth = true;
  plan.previous_connection = "c-dead";
  plan.before_publish = [this] { fake_.Log("recent de-1"); };
  fake_.kernel_addrs = Lines{"10.66.0.9"};
  fake_.split_result = core::Fail("no cgroup");
  EXPECT_FALSE(runHostSteps(fake_.h, plan, report).has_value());
  EXPECT_EQ(fake_.Take(), (Lines{
                              "read tunnel addresses",
                              "killswitch 203.0.113.10:51820 stealth=true tunnel=10.66.0.9,10.66.0.2",
                              "stealth start",
                              "start c-2 psk",
                              "release c-dead",
                              "released c-dead ok",
                              "split",
                              "warned split: no cgroup",
                              "recent de-1",
                              "status server=de-1 city=Berlin multi=false pq=true split=false",
                          }));

  fake_.start_result = core::Fail("wg-quick up: exit status 1");
  auto failed = runHostSteps(fake_.h, plan, report);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->step, "tunnel");
  auto log = fake_.Take();
  EXPECT_EQ(Lines(log.end() - 3, log.end()), (Lines{"start c-2 psk", "stealth stop", "killswitch off"}));

  // Addresses that cannot be read fail the arm before anything loads: the
  // table in force (the dead owner's) stays.
  fake_.kernel_addrs = core::Fail("getifaddrs: out of memory");
  failed = runHostSteps(fake_.h, plan, report);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->step, "killswitch");
  EXPECT_EQ(failed->error.Message(), "getifaddrs: out of memory");
  EXPECT_EQ(fake_.Take(), Lines{"read tunnel addresses"});
}

TEST_F(Supervised, ARefusedReplacementLeavesTheTunnelAsItWas) {
  auto unsealed = SingleAnswer("c-2");
  unsealed.PSKBox.clear();
  auto plain = unsealed;
  plain.PresharedKey = kPsk;
  auto unbuildable = SingleAnswer("c-2");
  unbuildable.TunnelIP = "not an address";
  auto repeated = unbuildable;
  repeated.ConnectionID = "c-1";
  struct Case {
    const char* name;
    core::Result<Grant> answer;
    bool stealth;
    core::Status stealth_start;
    std::string want_error;
    Lines want_log;
  };
  const auto no_stealth = SingleAnswer("c-2");
  auto with_stealth = SingleAnswer("c-2");
  with_stealth.ObfuscationEndpoint = "wss://203.0.113.5:443";
  const Case cases[] = {
      {"API failure", core::Fail(Status(503)), false, {}, "HTTP 503", {}},
      {"no sealed key", Grant(unsealed), false, {}, kErrNoSealedKey.text.data(), {"release c-2"}},
      {"a plain key only", Grant(plain), false, {}, pqpsk::kErrUnsealedKey.text.data(), {"release c-2"}},
      {"configuration cannot be built", Grant(unbuildable), false, {}, "", {"release c-2"}},
      // Releasing it would end the running session.
      {"the running connection repeated", Grant(repeated), false, {}, "", {}},
      {"stealth without an endpoint", Grant(no_stealth), true, {}, kErrStealthRequired.text.data(), {"release c-2"}},
      {"stealth that does not start",
       Grant(with_stealth),
       true,
       core::Fail("no wstunnel"),
       kErrStealthRequired.text.data(),
       {"stealth stop", "stealth start", "release c-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.answers = {c.answer};
    cfg().Obfuscation = c.stealth;
    fake_.stealth_result = c.stealth_start;
    auto st = s_.reconnect();
    ASSERT_FALSE(st);
    if (!c.want_error.empty()) {
      EXPECT_EQ(st.error().Message(), c.want_error);
    }
    auto log = fake_.Take();
    log.erase(log.begin());  // the request itself
    EXPECT_EQ(log, c.want_log);
    EXPECT_EQ(s_.currentConnID(), "c-1");
    EXPECT_EQ(s_.wgConfig, "old config");
    EXPECT_FALSE(s_.recovering);
  }
}

// Published as connect publishes it: the route of the new answer, and no
// server (the one on the command line is not on the route).
TEST_F(Supervised, AMultiHopReconnectKeepsItsExitAndPublishesItsRoute) {
  s_.route = {.multi_hop = true, .server_id = "de-1", .exit_server = "ch-zrh-01", .exit_country = "CH"};
  fake_.answers = {Grant(MultiAnswer("c-2"))};
  ASSERT_TRUE(s_.reconnect());
  const auto log = fake_.Take();
  EXPECT_EQ(log.front(), "connect multi=true server=de-1 exit=ch-zrh-01/CH pub=client-public-key pq=yes");
  EXPECT_NE(std::find(log.begin(), log.end(), "status server= city=DE -> NL -> CH multi=true pq=true split=true"),
            log.end());
}

TEST_F(Supervised, AFailedStartStillTakesTheNewConnection) {
  fake_.start_result = core::Fail("wg-quick up: exit status 1");
  fake_.split_result = core::Fail("no cgroup");
  auto st = s_.reconnect();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "wg-quick up: exit status 1");
  auto log = fake_.Take();
  EXPECT_EQ(Lines(log.begin() + 1, log.end()), (Lines{"stop", "start c-2 psk", "release c-1"}));
  EXPECT_EQ(s_.currentConnID(), "c-2");

  // The same identifier again: nothing to release; warnings do not stop it.
  fake_.start_result = {};
  fake_.answers = {Grant(SingleAnswer("c-2"))};
  fake_.padding_result = core::Fail("no socket");
  cfg().Padding = true;
  ASSERT_TRUE(s_.reconnect());
  log = fake_.Take();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("release", 0) == 0; }), 0);
  EXPECT_EQ(err_->Text(),
            "Warning: split tunnel re-enable: no cgroup\n"
            "Warning: padding restart: no socket\n");
  EXPECT_EQ(fake_.status.split_tunnel, false);
}

// A kill switch that does not re-arm ends the reconnect before anything
// changes: the new tunnel would come up under the old rules, which do not
// name its address. The new connection is released, the old tunnel runs
// on, and the next arm still names its address.
TEST_F(Supervised, AReconnectWhoseKillSwitchDoesNotRearmChangesNothing) {
  s_.killSwitch = true;
  auto stealthy = SingleAnswer("c-2");
  stealthy.ObfuscationEndpoint = "wss://203.0.113.5:443";
  auto named = SingleAnswer("c-2");
  named.ServerEndpoint = "de-1.example:51820";  // a configuration takes it; the rules do not
  struct Case {
    const char* name;
    models::ConnectResponse answer;
    bool stealth;
    core::Status arm;
    std::string want_error;
    Lines want_log;
  };
  const Case cases[] = {
      {"nft fails",
       SingleAnswer("c-2"),
       false,
       core::Fail("nft: exit status 1"),
       "kill switch refresh: nft: exit status 1",
       {"killswitch 203.0.113.10:51820 stealth=false tunnel=10.66.0.1,10.66.0.2", "release c-2"}},
      // The transport is not restarted towards an endpoint the old rules
      // block.
      {"nft fails with stealth",
       stealthy,
       true,
       core::Fail("nft: exit status 1"),
       "kill switch refresh: nft: exit status 1",
       {"killswitch 203.0.113.10:51820 stealth=true tunnel=10.66.0.1,10.66.0.2", "release c-2"}},
      {"an endpoint the rules refuse",
       named,
       false,
       {},
       "kill switch refresh: invalid server IP address: \"de-1.example\"",
       {"release c-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.answers = {Grant(c.answer)};
    cfg().Obfuscation = c.stealth;
    fake_.killswitch_result = c.arm;
    auto st = s_.reconnect();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want_error);
    auto log = fake_.Take();
    EXPECT_EQ(Lines(log.begin() + 1, log.end()), c.want_log);
    EXPECT_EQ(s_.currentConnID(), "c-1");
    EXPECT_EQ(s_.wgConfig, "old config");
  }
  cfg().Obfuscation = false;
  fake_.killswitch_result = {};
  ASSERT_TRUE(s_.reconnect());
  EXPECT_EQ(fake_.Take().at(1), "killswitch 203.0.113.10:51820 stealth=false tunnel=10.66.0.1,10.66.0.2");
  EXPECT_EQ(err_->Text(), "");
}

TEST_F(Supervised, OneRecoveryAtATimeAndNoneOnceClosed) {
  // Another recovery holds the session.
  ASSERT_TRUE(s_.beginRecovery());
  auto st = s_.reconnect();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kErrRecoveryInProgress));
  EXPECT_TRUE(s_.reconnectQuiet());
  EXPECT_TRUE(s_.rehandshake());
  EXPECT_TRUE(fake_.Take().empty());
  s_.endRecovery();

  // Teardown begins while the API answers: the answer changes nothing on
  // the host and its connection is released.
  fake_.on_request = [this] { s_.shutdown(); };
  EXPECT_TRUE(s_.reconnect());
  EXPECT_EQ(fake_.Take(),
            (Lines{"connect multi=false server=de-1 exit=/ pub=client-public-key pq=yes", "release c-2"}));
  EXPECT_EQ(s_.currentConnID(), "c-1");

  // Closed: nothing starts any more.
  fake_.on_request = nullptr;
  EXPECT_TRUE(s_.reconnect().error().Is(kErrRecoveryInProgress));
  EXPECT_TRUE(s_.rehandshake());
  EXPECT_TRUE(s_.switchTo("nl-1"));
  s_.stopTunnelForRetry();
  EXPECT_TRUE(fake_.Take().empty());
  EXPECT_EQ(s_.route.server_id, "de-1");
}

TEST_F(Supervised, ARehandshakeRestartsTheSameConnection) {
  ASSERT_TRUE(s_.rehandshake());
  EXPECT_EQ(fake_.Take(), (Lines{"stop", "start c-1 no-psk"}));
  s_.wgConfig.clear();
  ASSERT_TRUE(s_.rehandshake());
  EXPECT_TRUE(fake_.Take().empty());
}

TEST_F(Supervised, ASwitchMakesTheServerTheSingleHopTargetForGood) {
  s_.route.multi_hop = true;
  s_.route.exit_country = "CH";
  ASSERT_TRUE(s_.switchTo("nl-1"));
  EXPECT_EQ(fake_.Take().front(), "connect multi=false server=nl-1 exit=/CH pub=client-public-key pq=yes");
  EXPECT_EQ(err_->Text(), "Multi-hop off for this switch: a named server is the single-hop entry.\n");
  ASSERT_TRUE(s_.reconnect());
  EXPECT_EQ(fake_.Take().front(), "connect multi=false server=nl-1 exit=/CH pub=client-public-key pq=yes");

  // A recovery that never ends: 60 tries, and the target is set anyway.
  ASSERT_TRUE(s_.beginRecovery());
  auto st = s_.switchTo("se-1");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kErrSwitchNotApplied));
  EXPECT_EQ(fake_.sleeps, 60);
  EXPECT_EQ(s_.route.server_id, "se-1");
  EXPECT_TRUE(fake_.Take().empty());
}

// Heartbeat answers, one per 120 s, and the reconnects they lead to.
TEST_F(Supervised, HeartbeatNotFoundTable) {
  struct Case {
    const char* name;
    std::vector<int> answers;  // 0: success; -404: a proxy's 404 page
    bool recoveries_fail;
    int want_reconnects;
  };
  const Case cases[] = {
      {"three 404", {404, 404, 404}, false, 1},
      {"other errors neither count nor reset", {404, 404, 500, 503, 404}, false, 1},
      {"a proxy's 404 pages neither count nor reset", {-404, -404, -404, 404, 404, -404, 404}, false, 1},
      {"a success resets", {404, 404, 0, 404, 404}, false, 0},
      {"after a success three more", {404, 404, 404, 404, 404, 404}, false, 2},
      {"each 404 after a failed recovery tries again, three in all", {404, 404, 404, 404, 404, 404, 404, 404}, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t err_before = err_->Text().size();
    const core::SystemTime t0 = core::SystemTime{} + 1000h;
    HeartbeatTask hb(s_, Disconnects(), t0);
    fake_.beats.assign(c.answers.begin(), c.answers.end());
    fake_.answers.clear();
    for (int i = 0; i < 3 && c.recoveries_fail; ++i) fake_.answers.push_back(core::Fail(Status(503)));
    for (size_t i = 0; i < c.answers.size(); ++i) EXPECT_TRUE(hb.Tick(t0 + (i + 1) * 120s));
    const auto log = fake_.Take();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("connect", 0) == 0; }),
              c.want_reconnects);
    const std::string warned = err_->Text().substr(err_before);
    EXPECT_EQ(warned, c.recoveries_fail ? "Warning: session recovery: HTTP 503\n"
                                          "Warning: session recovery: HTTP 503\n"
                                          "Warning: session recovery: HTTP 503\n"
                                        : "");
    s_.connID = "c-1";
  }
}

TEST_F(Supervised, HeartbeatsGoEvery120sOfWallClockAndEndOnAuthErrors) {
  const core::SystemTime t0 = core::SystemTime{} + 1000h;
  HeartbeatTask hb(s_, Disconnects(), t0);
  for (int i = 1; i < 12; ++i) EXPECT_TRUE(hb.Tick(t0 + i * 10s));
  EXPECT_TRUE(fake_.Take().empty()) << "a heartbeat before 120 s";
  EXPECT_TRUE(hb.Tick(t0 + 120s));
  EXPECT_TRUE(hb.Tick(t0 + 130s));
  EXPECT_EQ(fake_.Take(), Lines{"heartbeat c-1"});
  // After a suspend, the first tick on waking sends one.
  EXPECT_TRUE(hb.Tick(t0 + 3h));
  EXPECT_EQ(fake_.Take(), Lines{"heartbeat c-1"});
  // No connection: nothing is sent.
  s_.connID.clear();
  EXPECT_TRUE(hb.Tick(t0 + 4h));
  EXPECT_TRUE(fake_.Take().empty());

  // The same codes on a page in front of the API are no word of the
  // service: the heartbeats go on.
  s_.connID = "c-1";
  for (int code : {-401, -402, -403}) {
    fake_.beats = {code};
    HeartbeatTask going(s_, Disconnects(), t0);
    EXPECT_TRUE(going.Tick(t0 + 121s)) << code;
  }
  EXPECT_TRUE(disconnects_.empty());

  for (int code : {401, 402, 403}) {
    s_.connID = "c-1";
    fake_.beats = {code};
    HeartbeatTask ending(s_, Disconnects(), t0);
    EXPECT_FALSE(ending.Tick(t0 + 121s)) << code;
  }
  EXPECT_EQ(disconnects_, Lines(3, "session or subscription expired"));

  // The token file is gone (another process's refused refresh): nobody is
  // signed in, and nothing can be sent any more.
  disconnects_.clear();
  s_.connID = "c-1";
  SessionHost signed_out = fake_.h;
  signed_out.heartbeat = [](const std::string&) -> core::Status { return core::Fail(api::kErrNotLoggedIn); };
  s_.host = &signed_out;
  HeartbeatTask gone(s_, Disconnects(), t0);
  EXPECT_FALSE(gone.Tick(t0 + 121s));
  EXPECT_EQ(disconnects_, Lines{"session or subscription expired"});
  s_.host = &fake_.h;
}

// A heartbeat answered 401 by the service, through the real client: the
// refresh's verdict decides. A page in front of the service answering the
// refresh is none, so the session stays, with one warning; the service's
// refusal ends it.
class SupervisedHeartbeat : public veltra::testing::ServiceSuite {
 protected:
  void SetUp() override {
    ServiceSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    prev_ = core::SetErrSink(err_);
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    client_ = std::make_unique<api::Client>(api::testutil::OptionsFor(svc(), tokens_));
    host_.heartbeat = [this](const std::string& id) { return client_->Heartbeat(id); };
    s_.host = &host_;
    s_.connID = "c-1";
  }
  void TearDown() override {
    if (prev_) core::SetErrSink(prev_);
  }

  api::testutil::FakeTokens tokens_;
  std::unique_ptr<api::Client> client_;
  SessionHost host_;
  VpnSession s_;
  std::shared_ptr<core::testing::TextSink> err_ = std::make_shared<core::testing::TextSink>();
  std::shared_ptr<core::Sink> prev_;
};

TEST_F(SupervisedHeartbeat, StaysUpUnlessTheServiceRefusesTheRefresh) {
  constexpr const char* kHeartbeat = "/api/v1/connect/c-1/heartbeat";
  constexpr const char* kRefresh = "/api/v1/auth/refresh";
  struct Case {
    const char* name;
    veltra::testing::ScriptedAnswer refresh;
    bool ends;
    std::string warned;
  };
  const Case cases[] = {
      {"a page's 503",
       {.status = 503,
        .body = "<html><h1>503 Service Unavailable</h1></html>",
        .headers = {{"Content-Type", "text/html"}}},
       false,
       "Warning: heartbeat: could not renew the access token: HTTP 503 from a page in front of the service\n"},
      {"the service's refusal", {.status = 401, .body = R"({"error":"invalid refresh token"})"}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(svc().Reset());
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    const size_t err_before = err_->Text().size();
    ASSERT_TRUE(svc().Script("POST", kHeartbeat, 401, R"({"error":"token expired"})"));
    veltra::testing::ScriptedAnswer refresh = c.refresh;
    refresh.method = "POST";
    refresh.path = kRefresh;
    ASSERT_TRUE(svc().Script(refresh));
    std::vector<std::string> disconnects;
    const core::SystemTime t0 = core::SystemTime{} + 1000h;
    HeartbeatTask hb(
        s_, [&](const std::string& why) { disconnects.push_back(why); }, t0);
    EXPECT_EQ(hb.Tick(t0 + 120s), !c.ends);
    EXPECT_EQ(disconnects, c.ends ? Lines{"session or subscription expired"} : Lines{});
    EXPECT_EQ(err_->Text().substr(err_before), c.warned);
    EXPECT_EQ(tokens_.Get().has_value(), !c.ends);
    EXPECT_EQ(svc().RequestsTo(kRefresh).size(), 1u);
  }
}

TEST_F(Supervised, WatchdogEscalatesAndCountsFailedReads) {
  using health::Clock;
  const Clock::time_point t0 = Clock::time_point{} + 1000h;
  const auto gone = core::Result<std::optional<std::chrono::nanoseconds>>(core::Fail("exit status 1"));
  const auto age = [](auto d) {
    return core::Result<std::optional<std::chrono::nanoseconds>>(std::optional<std::chrono::nanoseconds>(d));
  };
  const auto never = core::Result<std::optional<std::chrono::nanoseconds>>(std::nullopt);
  WatchdogTask wd(s_, Disconnects());
  auto tick = [&, i = 0]() mutable { return wd.Tick(t0 + (++i) * 30s); };

  // Two failed reads and a good one: the count starts over.
  fake_.ages = {gone, gone, age(5s), gone, gone, never, never, never};
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(tick());
  EXPECT_TRUE(fake_.Take().empty());
  // The third failed read in a row: the interface is gone.
  fake_.ages = {gone, gone, gone};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tick());
  auto log = fake_.Take();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "notify critical Tunnel dropped: The interface is gone; reconnecting.");
  EXPECT_EQ(log[1].rfind("connect", 0), 0u);

  // Stale: a re-handshake, then 30 s later a reconnect; a failed reconnect
  // also stops the tunnel so that the interface-gone rule takes over.
  fake_.ages = {age(181s), age(211s), age(241s)};
  fake_.answers = {core::Fail(Status(503))};
  EXPECT_TRUE(tick());
  EXPECT_EQ(fake_.Take(), (Lines{"stop", "start c-2 psk"}));
  EXPECT_TRUE(tick());
  log = fake_.Take();
  EXPECT_EQ(log.front(), "notify critical Tunnel dropped: No handshake for three minutes; reconnecting.");
  EXPECT_EQ(log.back(), "stop");
  EXPECT_EQ(err_->Text(),
            "Watchdog: tunnel interface gone — reconnecting\n"
            "Watchdog: tunnel idle — re-handshaking\n"
            "Watchdog: tunnel still dead — reconnecting\n"
            "Warning: watchdog reconnect: HTTP 503\n");

  // While another recovery runs the watchdog's reconnect is a quiet no-op.
  ASSERT_TRUE(s_.beginRecovery());
  fake_.ages = {age(271s)};
  EXPECT_TRUE(tick());
  s_.endRecovery();
  log = fake_.Take();
  EXPECT_EQ(log, Lines{"notify critical Tunnel dropped: No handshake for three minutes; reconnecting."});
  EXPECT_EQ(err_->Text().find("Warning", err_->Text().find("HTTP 503") + 9), std::string::npos);

  // The service ends the session: disconnect, and the task ends.
  fake_.ages = {age(301s)};
  fake_.answers = {core::Fail(Status(402))};
  EXPECT_FALSE(tick());
  EXPECT_EQ(disconnects_, Lines{"session or subscription expired"});
}

// A re-handshake makes a new interface, which knows no handshake: the
// session's last one goes on ageing, so a tunnel that stays dead is
// reconnected. A session that never shook hands is left alone.
TEST_F(Supervised, WatchdogEscalatesPastARestartedInterface) {
  using R = core::Result<std::optional<std::chrono::nanoseconds>>;
  const health::Clock::time_point t0 = health::Clock::time_point{} + 1000h;
  WatchdogTask never(s_, Disconnects());
  fake_.ages = {R(std::nullopt), R(std::nullopt), R(std::nullopt), R(std::nullopt)};
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(never.Tick(t0 + i * 30s));
  EXPECT_TRUE(fake_.Take().empty());

  WatchdogTask wd(s_, Disconnects());
  fake_.ages = {R(std::optional<std::chrono::nanoseconds>(200s)), R(std::nullopt)};
  EXPECT_TRUE(wd.Tick(t0 + 30s));
  EXPECT_EQ(fake_.Take(), (Lines{"stop", "start c-1 no-psk"}));
  EXPECT_TRUE(wd.Tick(t0 + 60s));
  auto log = fake_.Take();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1].rfind("connect", 0), 0u) << log[1];
}

TEST_F(Supervised, APathChangeRepairsOnlyATunnelWithoutAFreshHandshake) {
  using R = core::Result<std::optional<std::chrono::nanoseconds>>;
  struct Case {
    const char* name;
    R age;
    bool stealth;
    const char* want_first;  // the first host call after the age, or nullptr
  };
  const Case cases[] = {
      {"179 s old", R(std::optional<std::chrono::nanoseconds>(179s)), false, nullptr},
      {"180 s old", R(std::optional<std::chrono::nanoseconds>(180s)), false, "stop"},
      {"never shook hands", R(std::nullopt), false, "stop"},
      {"wg failed", R(core::Fail("exit status 1")), false, "stop"},
      {"stealth reconnects", R(std::optional<std::chrono::nanoseconds>(200s)), true, "connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cfg().Obfuscation = c.stealth;
    fake_.ages = {c.age};
    onPathChange(s_);
    const auto log = fake_.Take();
    // The API's kept connections went by the old path, whatever the tunnel
    // needs.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "close idle connections");
    if (c.want_first == nullptr) {
      EXPECT_EQ(log.size(), 1u);
    } else {
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[1].rfind(c.want_first, 0), 0u) << log[1];
    }
  }
  // A failed repair is a warning.
  cfg().Obfuscation = false;
  fake_.ages = {R(std::nullopt)};
  fake_.start_result = core::Fail("wg-quick up: exit status 1");
  onPathChange(s_);
  EXPECT_NE(err_->Text().find("Warning: path-change recovery: wg-quick up: exit status 1\n"), std::string::npos);
}

TEST(SupervisionTimings, ATestBuildShortensThemFromText) {
  const auto t = parseSupervisionTimings("heartbeat_tick=200ms,stale=20s,bogus=1s,grace=-3s,watchdog_tick=2x");
  EXPECT_EQ(t.heartbeatTick, 200ms);
  EXPECT_EQ(t.stale, 20s);
  EXPECT_EQ(t.grace, 30s);
  EXPECT_EQ(t.watchdogTick, 30s);
  EXPECT_EQ(t.heartbeatEvery, 120s);
}

}  // namespace
}  // namespace veltra::cmd
