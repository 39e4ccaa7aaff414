// The built program's terminal UI in tmux against the local test service,
// each run in a network namespace of its own where the API's name leads
// to the service on loopback and /run is a private tmpfs: the server list
// with its sweep, sort, filter, favourites, scope and detail card, the
// settings kept over a restart, and the Home pane of a tunnel that is up
// (an interface of that name and a status file).
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "config/tokens.h"
#include "testing/service/service_fixture.h"
#include "testing/support/support.h"
#include "testing/support/tmux.h"
#include "tunnel/public_status.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;

// Five servers, one offline; their latency targets are the service's own
// port, so the sweep measures loopback.
constexpr const char* kServers = R"({"servers": [
  {"id": "de-fra-01", "location": "de", "city": "Frankfurt", "load": 0.42, "active_peers": 412, "pq_enabled": true,
   "p2p_enabled": true, "online": true, "public_ip": "127.0.0.1", "obfuscation_port": 8443},
  {"id": "de-ber-01", "location": "de", "city": "Berlin", "load": 0.18, "active_peers": 133, "pq_enabled": true,
   "p2p_enabled": true, "online": true, "public_ip": "127.0.0.1", "obfuscation_port": 8443},
  {"id": "ch-zrh-01", "location": "ch", "city": "Zurich", "load": 0.65, "active_peers": 530, "pq_enabled": true,
   "p2p_enabled": false, "online": true, "public_ip": "127.0.0.1", "obfuscation_port": 8443},
  {"id": "nl-ams-01", "location": "nl", "city": "Amsterdam", "load": 0.31, "active_peers": 245, "pq_enabled": true,
   "p2p_enabled": true, "online": true, "public_ip": "127.0.0.1", "obfuscation_port": 8443},
  {"id": "se-sto-01", "location": "se", "city": "Stockholm", "load": 0.05, "active_peers": 0, "pq_enabled": true,
   "p2p_enabled": true, "online": false, "public_ip": "127.0.0.1", "obfuscation_port": 8443}
], "count": 5})";

class TuiTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTRA_REQUIRE_ROOT();
    VELTRA_REQUIRE_TEST_SERVICE();
    for (const char* tool : {"tmux", "ip"}) VELTRA_REQUIRE_TOOL(tool);
    ns_ = "vlt-tui-" + std::to_string(getpid());
    ASSERT_EQ(Sh("ip netns add " + ns_ + " && ip -n " + ns_ + " link set lo up"), 0);
    etc_ = fs::path("/etc/netns") / ns_;
    fs::create_directories(etc_);
    std::ofstream(etc_ / "hosts") << "127.0.0.1 localhost api.veltra.test\n";
    ServiceOptions o;
    o.port = 8443;
    o.prefix = {"ip", "netns", "exec", ns_};
    svc_ = std::make_unique<TestService>(o);
    ASSERT_TRUE(svc_->ok()) << svc_->error();
    ASSERT_TRUE(svc_->Script({.method = "GET", .path = "/api/v1/servers", .body = kServers, .count = 0}));

    home_ = dir_.path() / "home";
    fs::create_directories(home_ / ".config" / "veltra-vpn");
    fs::permissions(home_ / ".config" / "veltra-vpn", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", home_.c_str(), 1);
    ASSERT_TRUE(config::SaveTokens({"at-tui", "rt-tui"}));
  }

  void TearDown() override {
    tmux_.reset();
    svc_.reset();
    if (!ns_.empty()) (void)Sh("ip netns delete " + ns_ + " 2>/dev/null");
    if (!etc_.empty()) fs::remove_all(etc_);
  }

  static int Sh(const std::string& script) { return std::system(script.c_str()); }

  // The program in the namespace with a private /run holding `status`
  // when given, a clean environment and a 100x30 terminal.
  void StartUI(const std::string& status = "") {
    tmux_ = std::make_unique<Tmux>();
    const fs::path status_file = dir_.path() / "status.json";
    std::string run = "mount -t tmpfs none /run";
    if (!status.empty()) {
      std::ofstream(status_file) << status;
      run += " && cp " + status_file.string() + " /run/veltra-vpn.status";
    }
    run += " && exec env -i HOME=" + home_.string() +
           " PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=xterm-256color " VELTRA_CLI_PATH;
    ASSERT_TRUE(tmux_->Start("ui", "ip netns exec " + ns_ + " sh -c '" + run + "'", 100, 30));
    ASSERT_TRUE(tmux_->WaitFor("Veltra VPN")) << DumpScreen(tmux_->Screen());
  }

  void Keys(std::vector<std::string> keys) { ASSERT_TRUE(tmux_->SendKeys(keys)); }
  void See(const std::string& text) {
    ASSERT_TRUE(tmux_->WaitFor(text)) << text << "\n" << DumpScreen(tmux_->Screen());
  }

  std::string Settings() { return ReadFile(home_ / ".config" / "veltra-vpn" / "config.json"); }

  TempDir dir_;
  std::string ns_;
  fs::path etc_, home_;
  std::unique_ptr<TestService> svc_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(TuiTmuxTest, ServerList) {
  StartUI();
  Keys({"2"});
  See("4 servers  \u00B7  sort country");
  See("CC  CITY              LOAD        PING     ID");
  See("  CH  Zurich            ==.. 65%");
  // The sweep fills the PING column with loopback times.
  ASSERT_TRUE(WaitUntil([&] {
    const std::regex timed(R"(DE  Berlin +\.\.\.\. 18% +\d+ ms)");
    for (const auto& row : tmux_->Screen()) {
      if (std::regex_search(row, timed)) return true;
    }
    return false;
  })) << DumpScreen(tmux_->Screen());

  Keys({"o"});
  See("sorted by load");
  See("4 servers  \u00B7  sort load");
  ASSERT_TRUE(WaitUntil([&] { return Settings().find(R"("server_sort_option": "load")") != std::string::npos; }))
      << Settings();

  Keys({"/", "f", "r", "a"});
  See("1 servers  \u00B7  filter \"fra\"  \u00B7  sort load");
  Keys({"Escape"});
  See("4 servers  \u00B7  sort load");

  // The first row under the load sort is Berlin: starred, saved, pushed.
  Keys({"f"});
  See("de-ber-01 added to favourites");
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& r : svc_->Requests()) {
      if (r.method == "PUT" && r.path == "/api/v1/account/settings" &&
          r.body.find("favorite_servers") != std::string::npos && r.body.find("de-ber-01") != std::string::npos) {
        return true;
      }
    }
    return false;
  })) << "no settings push of the favourite";

  Keys({"F"});
  See("1 servers  \u00B7  favourites only  \u00B7  sort load");
  Keys({"i"});
  See("Server     Berlin");
  See("Country    Germany  DE");
  See("Favourite  on");
  Keys({"q"});  // closes the card, does not quit
  See("  * DE  Berlin");
  EXPECT_TRUE(tmux_->WaitFor("1 servers  \u00B7  favourites only"));

  // Scope and sort come back after a restart.
  Keys({"q"});
  ASSERT_TRUE(WaitUntil([&] {
    auto r = tmux_->Cmd({"has-session", "-t", "ui"});
    return !r || !r->Ok();
  })) << DumpScreen(tmux_->Screen());
  StartUI();
  Keys({"2"});
  See("1 servers  \u00B7  favourites only  \u00B7  sort load");
}

TEST_F(TuiTmuxTest, HomeOfATunnelThatIsUp) {
  // A veth pair stands in for the tunnel: the kernel may have no dummy links.
  const std::string in = "ip -n " + ns_ + " ";
  ASSERT_EQ(
      Sh(in + "link add veltravpn0 type veth peer name vlt-peer && " + in + "addr add 10.66.0.2/32 dev veltravpn0 && " +
         in + "link set vlt-peer up && " + in + "link set veltravpn0 up"),
      0);
  // Every lookup, also the re-checks after the link came up.
  ASSERT_TRUE(svc_->Script(
      {.method = "GET", .path = "/api/v1/whoami", .body = R"({"ip": "198.51.100.7", "country": "CH"})", .count = 0}));
  tunnel::PublicStatus st;
  st.interface = "veltravpn0";
  st.server_id = "ch-zrh-01";
  st.city = "Zurich";
  st.pq = true;
  st.connected_at = std::chrono::system_clock::now();
  StartUI(tunnel::encodePublicStatus(st));
  See("exit  Switzerland  CH");
  See("Status    Connected");
  See("Server    Zurich");
  See("Public IP 198.51.100.7");
  See("Tunnel    10.66.0.2");
  // The outline is drawn in Braille cells beside the card.
  int braille = 0;
  for (const auto& row : tmux_->Screen()) {
    for (size_t i = 0; i + 2 < row.size(); ++i) {
      if (static_cast<unsigned char>(row[i]) == 0xE2 && (static_cast<unsigned char>(row[i + 1]) & 0xFC) == 0xA0 &&
          row.compare(i, 3, "\u2800") != 0) {
        ++braille;
      }
    }
  }
  EXPECT_GT(braille, 20) << DumpScreen(tmux_->Screen());
}

}  // namespace
}  // namespace veltra::testing
