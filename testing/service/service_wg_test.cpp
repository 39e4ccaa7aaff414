// The service's WireGuard hook against a real interface in a namespace of
// the test's own: a connection becomes a peer with the key the service
// handed out, and a disconnect removes it.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.h"
#include "testing/service/service_fixture.h"
#include "testing/service/test_client.h"
#include "testing/support/support.h"

namespace veltra::testing {
namespace {

using nlohmann::json;

// Runs f on a thread that has entered the namespace, so its sockets live
// there; the rest of the process stays where it was.
template <class F>
auto InNetns(const std::string& ns, F f) {
  decltype(f()) result{};
  std::thread t([&] {
    int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && setns(fd, CLONE_NEWNET) == 0) result = f();
    if (fd >= 0) close(fd);
  });
  t.join();
  return result;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A namespace with a userspace WireGuard interface, removed again on exit.
class WgNamespace {
 public:
  WgNamespace() : name_("vsvc" + std::to_string(getpid())) {
    Down();  // a run killed midway may have left the same name behind
    if (!Ok({"ip", "netns", "add", name_}) || !Ok({"ip", "-n", name_, "link", "set", "lo", "up"})) {
      why_ = "could not make the namespace " + name_;
      return;
    }
    core::RunOptions bg{
        .stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard, .parent_death_signal = SIGTERM};
    auto pid = core::Start({"ip", "netns", "exec", name_, "wireguard-go", "-f", name_}, bg);
    if (!pid) {
      why_ = "could not start wireguard-go: " + pid.error().Message();
      return;
    }
    daemon_ = *pid;
    // wireguard-go takes seconds to make its interface on a busy machine:
    // waited for until it is there, the daemon has ended, or a minute.
    bool up = false;
    WaitUntil([&] { return (up = Ok(Exec({"wg", "show", name_}))) || ProcessGone(daemon_); });
    if (!up) {
      why_ = ProcessGone(daemon_) ? "wireguard-go ended before its interface was there"
                                  : "no interface from wireguard-go within a minute";
      return;
    }
    auto key = core::RunChecked({"wg", "genkey"});
    auto pub = key ? core::RunChecked({"wg", "pubkey"}, {.stdin_data = key->out}) : key;
    if (!pub || !Ok(Exec({"wg", "set", name_, "private-key", "/dev/stdin"}), key->out)) {
      why_ = "could not give the interface a key";
      return;
    }
    public_key_ = Trim(pub->out);
  }
  ~WgNamespace() { Down(); }
  WgNamespace(const WgNamespace&) = delete;
  WgNamespace& operator=(const WgNamespace&) = delete;

  bool ready() const { return !public_key_.empty(); }
  // What failed when not ready.
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }
  const std::string& public_key() const { return public_key_; }

  std::vector<std::string> Exec(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"ip", "netns", "exec", name_});
    return argv;
  }
  std::string Show(const std::string& what) const {
    auto r = core::Run(Exec({"wg", "show", name_, what}));
    return r ? Trim(r->out) : "";
  }

 private:
  static bool Ok(const std::vector<std::string>& argv, std::optional<std::string> input = std::nullopt) {
    auto r = core::Run(argv, {.stdin_data = std::move(input)});
    return r && r->Ok();
  }
  void Down() {
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      for (int i = 0; i < 100 && kill(daemon_, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      daemon_ = -1;
    }
    Ok({"ip", "netns", "del", name_});
  }

  std::string name_;
  pid_t daemon_ = -1;
  std::string public_key_;
  std::string why_;
};

// A second connection for the same key (a reconnect or a switch, asked for
// through the tunnel of the first) adds its address to the peer's: the
// first's tunnel, and the answer that goes back through it, work on until
// the first is released.
TEST(TestServiceWg, ConnectionBecomesAPeerUntilDisconnect) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("wireguard-go");
  VELTRA_REQUIRE_TOOL("wg");
  VELTRA_REQUIRE_TOOL("ip");
  VELTRA_REQUIRE_TEST_SERVICE();
  WgNamespace ns;
  ASSERT_TRUE(ns.ready()) << "could not set up the WireGuard namespace: " << ns.why();
  TestService svc(ServiceOptions{.extra_args = {"--wg-interface", ns.name(), "--wg-endpoint", "10.77.0.1:51820"},
                                 .prefix = {"ip", "netns", "exec", ns.name()}});
  ASSERT_TRUE(svc.ok()) << svc.error();
  Client client(svc);
  const std::string peer = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

  auto open = [&] {
    Reply r = InNetns(ns.name(), [&] {
      return client.Send(
          {.method = "POST",
           .path = "/api/v1/connect",
           .body = json{{"public_key", peer}, {"device_name", "e2e"}, {"platform", "linux"}, {"psk_mode", true}}.dump(),
           .bearer = "any"});
    });
    EXPECT_EQ(r.status, 200) << curl_easy_strerror(r.code) << " " << r.body;
    return json::parse(r.body, nullptr, false);
  };
  auto release = [&](const json& conn) {
    Reply r = InNetns(ns.name(), [&] {
      return client.Send({.method = "DELETE",
                          .path = "/api/v1/connect/" + conn.value("connection_id", std::string()),
                          .bearer = "any"});
    });
    EXPECT_EQ(r.status, 204);
  };
  auto address = [](const json& conn) { return conn.value("tunnel_ip", std::string()); };

  const json first = open();
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["server_public_key"], ns.public_key());
  EXPECT_EQ(first["server_endpoint"], "10.77.0.1:51820");
  EXPECT_EQ(ns.Show("allowed-ips"), peer + "\t" + address(first));
  EXPECT_EQ(ns.Show("preshared-keys"), peer + "\t" + first.value("preshared_key", ""));

  const json second = open();
  ASSERT_TRUE(second.is_object());
  ASSERT_NE(address(second), address(first));
  const std::string both = ns.Show("allowed-ips");
  EXPECT_NE(both.find(address(first)), std::string::npos) << both;
  EXPECT_NE(both.find(address(second)), std::string::npos) << both;
  EXPECT_EQ(ns.Show("preshared-keys"), peer + "\t" + second.value("preshared_key", ""));

  release(first);
  EXPECT_EQ(ns.Show("allowed-ips"), peer + "\t" + address(second));
  release(second);
  EXPECT_EQ(ns.Show("peers"), "");
}

}  // namespace
}  // namespace veltra::testing
