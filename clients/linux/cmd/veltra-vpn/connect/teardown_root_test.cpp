// Tearing a session down under traffic, end to end in the rig with the kill
// switch armed: a connection to the API that keeps writing through the
// tunnel must not spill out of the uplink while the tunnel goes, whichever
// way it goes, a new connect over a killed owner's tunnel included.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "core/files.h"
#include "core/text.h"
#include "veltra-vpn/connect/connect_e2e_testing.h"

namespace veltra::testing {
namespace {

constexpr const char* kCounters = "teardown_observe";
constexpr int kApiFlowPorts = 40100;    // the flows to the API take local ports from here
constexpr int kOtherFlowPorts = 40200;  // and those to the other address from here

// A TCP connection from the client namespace, from a fixed local port, that
// sends an HTTP request every millisecond or so until it is destroyed and
// reads and drops whatever comes back. An https address makes it a TLS
// connection (the peer's certificate is not checked: only the packets
// matter here).
class Flow {
 public:
  Flow(std::string url, int local_port) : url_(std::move(url)), port_(local_port) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Flow() {
    stop_ = true;
    thread_.join();
  }
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

  // Settled once the connection is open or failed to open.
  bool Opened() {
    WaitUntil([&] { return state_ != kOpening; });
    return state_ == kOpen;
  }
  // Why the writing stopped, once it has (read after the flow's end).
  std::string Error() {
    std::lock_guard lock(mu_);
    return error_;
  }

 private:
  enum State { kOpening, kOpen, kFailed };

  void Run() {
    CURL* c = curl_easy_init();
    if (c == nullptr || !EnterNetns(Rig::kClientNs)) {
      state_ = kFailed;
      if (c != nullptr) curl_easy_cleanup(c);
      return;
    }
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_LOCALPORT, static_cast<long>(port_));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
    if (curl_easy_perform(c) != CURLE_OK) {
      state_ = kFailed;
      curl_easy_cleanup(c);
      return;
    }
    state_ = kOpen;
    const std::string request = "GET /api/v1/version HTTP/1.1\r\nHost: api.veltra.test\r\n\r\n";
    size_t at = 0;
    while (!stop_) {
      // While the path is gone the socket's buffer fills and sends wait
      // (a TLS write is retried with the same bytes): whatever TCP still
      // sends by itself then is the point.
      size_t n = 0;
      const CURLcode sent = curl_easy_send(c, request.data() + at, request.size() - at, &n);
      if (sent != CURLE_OK && sent != CURLE_AGAIN) {
        long os_errno = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
        std::lock_guard lock(mu_);
        error_ = fmt::format("send: {} ({})", curl_easy_strerror(sent), std::strerror(static_cast<int>(os_errno)));
        break;
      }
      at = (at + n) % request.size();
      char buf[16384];
      while (curl_easy_recv(c, buf, sizeof buf, &n) == CURLE_OK && n > 0) {
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    curl_easy_cleanup(c);
  }

  const std::string url_;
  const int port_;
  std::atomic<State> state_{kOpening};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string error_;
  std::thread thread_;
};

// A TCP listener in the server namespace that takes every connection and
// reads and drops what comes.
class Sink {
 public:
  Sink(const char* address, int port) {
    ::pipe2(stop_, O_CLOEXEC);
    std::atomic<int> ready{0};
    thread_ = std::thread([&ready, address, port, this] {
      if (!EnterNetns(Rig::kServerNs)) {
        ready = -1;
        return;
      }
      core::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      int on = 1;
      ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, address, &a.sin_addr);
      if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener.get(), 16) != 0) {
        ready = -1;
        return;
      }
      ready = 1;
      std::vector<core::Fd> conns;
      while (true) {
        std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener.get(), POLLIN, 0}};
        for (const auto& c : conns) fds.push_back({c.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) conns.emplace_back(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char buf[16384];
        for (size_t i = 2; i < fds.size(); ++i) {
          if (fds[i].revents != 0) (void)::read(fds[i].fd, buf, sizeof buf);
        }
      }
    });
    WaitUntil([&] { return ready != 0; });
    ok_ = ready == 1;
  }
  ~Sink() {
    (void)::write(stop_[1], "x", 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  bool ok() const { return ok_; }

 private:
  int stop_[2] = {-1, -1};
  bool ok_ = false;
  std::thread thread_;
};

// The test's counters in the server namespace, seen before the rig's own
// (whose rule for foreign sources on the uplink drops them): the two flows
// through the tunnel, and every packet that reaches the uplink with a
// tunnel source.
std::string CounterChain() {
  const std::string tunnel_src = "10.66.0.0/16";
  return fmt::format(
      "  chain input {{\n"
      "    type filter hook input priority -10; policy accept;\n"
      "    iifname \"{0}\" ip daddr {1} tcp sport {2}-{3} counter comment \"api_tunnel\"\n"
      "    iifname \"{0}\" ip daddr {4} tcp sport {5}-{6} counter comment \"other_tunnel\"\n"
      "    iifname \"vlts0\" ip saddr {7} counter comment \"leaked\"\n"
      "    iifname \"vlts0\" ip saddr {7} tcp sport {2}-{3} counter comment \"leaked_api\"\n"
      "    iifname \"vlts0\" ip saddr {7} tcp sport {5}-{6} counter comment \"leaked_other\"\n"
      "  }}\n",
      Rig::kServerInterface, Rig::kApiAddr, kApiFlowPorts, kApiFlowPorts + 99, Rig::kInternetAddr, kOtherFlowPorts,
      kOtherFlowPorts + 99, tunnel_src);
}

class TeardownE2E : public ConnectE2E {
 protected:
  std::string InterfaceIndex() const {
    auto r = rig_->InClient({"cat", "/sys/class/net/veltravpn0/ifindex"});
    return r && r->Ok() ? std::string(core::TrimSpace(r->out)) : "";
  }

  // The wireguard-go the owner started, which outlives an owner that is
  // killed (and keeps its mount namespace with its private /run).
  pid_t TunnelDaemon() const {
    std::istringstream pids(InClientOut({"ip", "netns", "pids", Rig::kClientNs}));
    for (pid_t p; pids >> p;) {
      if (core::TrimSpace(ReadFile("/proc/" + std::to_string(p) + "/comm")) == "wireguard-go") return p;
    }
    return -1;
  }

  // Starts a new owner in the namespaces of `holder` (a killed owner's
  // wireguard-go, which keeps its private /run with the dead owner's
  // runtime directory, kill-switch marker and status file).
  void StartOwnerBeside(pid_t holder, const std::string& args) {
    fs::remove(log_);
    auto pid = core::Start({"nsenter", "-t", std::to_string(holder), "-m", "-n", "sh", "-c",
                            "export HOME=" + home_.string() + "; exec " VELTRA_CLI_PATH " connect " + args + " >" +
                                log_.string() + " 2>&1"},
                           {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
    ASSERT_TRUE(pid) << pid.error().Message();
    owner_ = *pid;
    AwaitConnected(milliseconds(60000));
  }

  // Whether the service saw the connection `id` released.
  bool Released(const std::string& id) const {
    for (const auto& r : svc_->RequestsTo("/api/v1/connect/" + id)) {
      if (r.method == "DELETE") return true;
    }
    return false;
  }
};

enum class Path {
  kSigterm,
  kDisconnect,
  kVanishedOwner,
  kSwitch,
  kRehandshake,
  kConnectAfterKill,  // SIGKILL of the owner, then a new connect in its place
};

// One row per way the tunnel goes while armed: the owner's own end on
// SIGTERM, `disconnect` from another process, `disconnect` after the owner
// was killed, a server switch (the reconnect) and the re-handshake after a
// path change, and a new connect after the owner was killed (its tunnel,
// table and state left behind), to the same server and to another, also
// with the kill switch turned off for the new one. In each the flow to
// the API had gone through the tunnel, and no packet with the tunnel's
// address (the old one or the new) reaches the uplink.
TEST_F(TeardownE2E, NoTunnelSourcedPacketLeavesByTheUplinkWhileTheTunnelGoes) {
  const ServerCounters server(*rig_, kCounters, CounterChain());
  // A read that found no table (nft failed) is retried: an empty read
  // would count as zero and make a difference out of nothing.
  const auto read = [&server] {
    std::map<std::string, long> now;
    WaitUntil([&] {
      now = server.Read();
      return now.contains("leaked");
    });
    return now;
  };
  const auto counters = [&read](const char* name) { return read()[name]; };
  const auto leaks = [&read] {
    auto now = read();
    return fmt::format("{} in all, {} of the flows to the API, {} of those to the other address", now["leaked"],
                       now["leaked_api"], now["leaked_other"]);
  };
  ASSERT_EQ(server.error(), "");
  Sink sink(Rig::kInternetAddr, Rig::kApiPort);
  ASSERT_TRUE(sink.ok()) << "cannot listen on the other address";
  const std::string added_path = "10.201.0.2/24";
  struct Unpath {
    Rig* rig;
    std::string addr;
    ~Unpath() { (void)rig->InClient({"ip", "addr", "del", addr, "dev", "vltc0"}); }
  } unpath{rig_, added_path};

  struct Row {
    const char* name;
    Path path;
    std::string before;
    std::string next_server = "";  // the connect after the kill
    bool next_kill_switch = true;
  } rows[] = {
      {"SIGTERM to the owner", Path::kSigterm, ""},
      {"disconnect", Path::kDisconnect, ""},
      {"disconnect after the owner vanished", Path::kVanishedOwner, ""},
      {"switch", Path::kSwitch, ""},
      // A handshake older than a second counts as stale, so a path change
      // re-handshakes at once; the watchdog stays out of the way.
      {"re-handshake after a path change", Path::kRehandshake,
       "export VELTRA_TEST_SUPERVISION=stale=1s,watchdog_tick=600s; "},
      {"connect after the owner was killed, same server", Path::kConnectAfterKill, "", "de-ber-01"},
      {"connect after the owner was killed, another server", Path::kConnectAfterKill, "", "nl-ams-01"},
      // The dead owner's table lets only its own server out: with the kill
      // switch off it must go, marker and status mark too.
      {"connect without the kill switch after the owner was killed, another server", Path::kConnectAfterKill, "",
       "nl-ams-01", false},
  };
  const std::string armed = R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1"})";
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(svc_->Reset());
    WriteConfig(armed);
    fs::remove(tmp_.path() / "owner.log");  // the last row's "Connected." is not this one's
    StartOwner("de-ber-01", row.before);
    const std::string index = InterfaceIndex();

    const long api0 = counters("api_tunnel"), other0 = counters("other_tunnel");
    const long leaked0 = counters("leaked");
    const std::string leaks0 = leaks();
    {
      Flow api(fmt::format("https://{}:{}/", Rig::kApiAddr, Rig::kApiPort), kApiFlowPorts + i);
      Flow other(fmt::format("http://{}:{}/", Rig::kInternetAddr, Rig::kApiPort), kOtherFlowPorts + i);
      ++i;
      ASSERT_TRUE(api.Opened()) << "no connection to the API through the tunnel";
      ASSERT_TRUE(other.Opened()) << "no connection to the other address through the tunnel";
      // Both flows busy in the tunnel before it goes.
      ASSERT_TRUE(WaitUntil([&] {
        return counters("api_tunnel") > api0 + 50 && counters("other_tunnel") > other0 + 50;
      })) << counters("api_tunnel") - api0
          << " and " << counters("other_tunnel") - other0;

      std::string said;  // what the command that ended the tunnel printed
      switch (row.path) {
        case Path::kSigterm:
          ASSERT_EQ(kill(owner_, SIGTERM), 0);
          ASSERT_TRUE(WaitUntil([&] { return !Alive(); })) << ReadFile(log_);
          owner_ = -1;
          break;
        case Path::kDisconnect: {
          auto down = AtOwner("\"$VVPN\" disconnect; echo rc=$?");
          said = down.out;
          EXPECT_NE(down.out.find("rc=0"), std::string::npos) << down.out;
          ASSERT_TRUE(WaitUntil([&] { return !Alive(); })) << ReadFile(log_);
          owner_ = -1;
          break;
        }
        case Path::kVanishedOwner: {
          kill(owner_, SIGKILL);
          waitpid(owner_, nullptr, 0);
          owner_ = TunnelDaemon();
          ASSERT_GT(owner_, 0) << "no wireguard-go left in the client namespace";
          auto down = AtOwner("\"$VVPN\" disconnect; echo rc=$?");
          said = down.out;
          EXPECT_NE(down.out.find("OK\nrc=0"), std::string::npos) << down.out;
          const pid_t daemon = owner_;
          ASSERT_TRUE(WaitUntil([&] {
            return kill(daemon, 0) != 0 ||
                   ReadFile("/proc/" + std::to_string(daemon) + "/stat").find(") Z") != std::string::npos;
          })) << "wireguard-go outlived the tunnel";
          owner_ = -1;
          break;
        }
        case Path::kSwitch: {
          auto sw = AtOwner("\"$VVPN\" connect nl-ams-01");
          said = sw.out;
          ASSERT_NE(sw.out.find("Switching to nl-ams-01... OK\n"), std::string::npos) << sw.out << ReadFile(log_);
          break;
        }
        case Path::kConnectAfterKill: {
          const auto ids = Connections();
          ASSERT_EQ(ids.size(), 1u);
          kill(owner_, SIGKILL);
          waitpid(owner_, nullptr, 0);
          owner_ = -1;
          const pid_t daemon = TunnelDaemon();
          ASSERT_GT(daemon, 0) << "no wireguard-go left in the client namespace";
          if (!row.next_kill_switch) {
            WriteConfig(R"({"kill_switch": false, "exit_country": "DE", "dns_server": "10.66.0.1"})");
          }
          StartOwnerBeside(daemon, row.next_server);
          said = ReadFile(log_);
          EXPECT_NE(said.find("Cleaning up stale interface veltravpn0..."), std::string::npos) << said;
          EXPECT_TRUE(WaitUntil([&] { return Released(ids[0]); })) << "the dead owner's connection is held";
          if (row.next_kill_switch) break;
          // A working tunnel without the dead owner's table.
          EXPECT_TRUE(WaitUntil([&] {
            // wireguard-go's socket is in the owner's /run.
            std::istringstream hs(AtOwner("wg show veltravpn0 latest-handshakes").out);
            std::string key;
            long at = 0;
            return static_cast<bool>(hs >> key >> at) && at > 0;
          })) << "no handshake";
          Flow again(fmt::format("http://{}:{}/", Rig::kInternetAddr, Rig::kApiPort), kOtherFlowPorts + 50 + i);
          EXPECT_TRUE(again.Opened()) << "nothing passes the new tunnel";
          const std::string tables = InClientOut({"nft", "list", "tables"});
          EXPECT_EQ(tables.find("veltra_vpn_killswitch"), std::string::npos) << tables;
          EXPECT_EQ(AtOwner("test -e /var/run/veltra-vpn/killswitch.active && echo marker").out, "");
          const std::string status = AtOwner("cat /run/veltra-vpn.status").out;
          const auto st = nlohmann::json::parse(status, nullptr, false);
          EXPECT_TRUE(st.is_object() && !st.value("killswitch_active", true)) << status;
          break;
        }
        case Path::kRehandshake: {
          auto add = rig_->InClient({"ip", "addr", "add", added_path, "dev", "vltc0"});
          ASSERT_TRUE(add && add->Ok());
          // A new interface under the same address, with its policy rules,
          // and the flows carried through it again (the one to the other
          // address tells: the API's server may end a connection whose
          // pipelined requests stalled).
          ASSERT_TRUE(WaitUntil([&] {
            const std::string now = InterfaceIndex();
            return !now.empty() && now != index &&
                   InClientOut({"ip", "rule", "show"}).find("lookup 51820") != std::string::npos;
          })) << ReadFile(log_);
          const long resumed = counters("other_tunnel");
          ASSERT_TRUE(WaitUntil([&] { return counters("other_tunnel") > resumed; }))
              << "the flow did not come back: " << other.Error();
          break;
        }
      }
      EXPECT_EQ(counters("leaked") - leaked0, 0) << "packets with the tunnel's address reached the uplink: before "
                                                 << leaks0 << "; after " << leaks() << "\nthe owner's output:\n"
                                                 << ReadFile(log_) << "\nand the command's:\n"
                                                 << said;
    }
    if (owner_ > 0) {
      auto down = AtOwner("\"$VVPN\" disconnect; echo rc=$?");
      EXPECT_NE(down.out.find("rc=0"), std::string::npos) << down.out;
      ASSERT_TRUE(WaitUntil([&] { return !Alive(); })) << ReadFile(log_);
      owner_ = -1;
    }
    ExpectNothingLeft(row.name);
  }
  WriteConfig(armed);
}

}  // namespace
}  // namespace veltra::testing
