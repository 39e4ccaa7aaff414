// The supervised session's costs. A switch to another server while
// connected, from the request to the new handshake, with the time spent in
// the API's answers, wg-quick and nft taken apart from our own; the owner's
// processor time at rest over a minute; and its resident memory over 1,000
// heartbeats on an injected clock.
//
// The switch runs in-process, in a child in the rig's client namespace with
// a private /run: the session's host table is wrapped so that every
// operation's time lands in its bucket.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/process.h"
#include "core/signals.h"
#include "tunnel/binaries.h"
#include "tunnel/keys.h"
#include "tunnel/killswitch/killswitch.h"
#include "tunnel/manager/manager.h"
#include "tunnel/netns_testing.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"
#include "veltra-vpn/common/rig_world_testing.h"
#include "veltra-vpn/common/services.h"
#include "veltra-vpn/session/host.h"
#include "veltra-vpn/session/session.h"
#include "veltra-vpn/session/supervision.h"
#include "veltra-vpn/startup.h"

namespace veltra::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Time spent outside our code during one switch: the API's answers, and
// the external programs (wg-quick and ip in the tunnel's bring-up and
// tear-down, nft in the kill switch and DNS table).
struct Buckets {
  std::mutex mu;
  double api = 0, tools = 0;
  void Add(double& b, Clock::duration d) {
    std::lock_guard lock(mu);
    b += Ms(d).count();
  }
};

template <class Fn>
Fn timed(Fn fn, Buckets& buckets, double& bucket) {
  return [fn = std::move(fn), &buckets, &bucket](auto&&... args) {
    struct Add {
      Buckets& b;
      double& bucket;
      Clock::time_point t0 = Clock::now();
      ~Add() { b.Add(bucket, Clock::now() - t0); }
    } add{buckets, bucket};
    return fn(std::forward<decltype(args)>(args)...);
  };
}

cmd::SessionHost timedHost(cmd::SessionHost h, Buckets& b) {
  h.requestConnection = timed(std::move(h.requestConnection), b, b.api);
  h.release = timed(std::move(h.release), b, b.api);
  h.startTunnel = timed(std::move(h.startTunnel), b, b.tools);
  h.stopTunnel = timed(std::move(h.stopTunnel), b, b.tools);
  h.armKillSwitch = timed(std::move(h.armKillSwitch), b, b.tools);
  h.blockDNS = timed(std::move(h.blockDNS), b, b.tools);
  return h;
}

// True once the tunnel's peer has shaken hands, asked of wireguard-go's
// control socket (cheaper than running wg, so the poll adds nothing).
bool handshaken() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "/var/run/wireguard/%s.sock",
                std::string(tunnel::kInterfaceName).c_str());
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::write(fd, "get=1\n\n", 7) == 7) {
    char buf[4096];
    ssize_t n;
    while (got.find("\n\n") == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, n);
  }
  ::close(fd);
  const size_t at = got.find("last_handshake_time_sec=");
  return at != std::string::npos && got.compare(at + 24, 2, "0\n") != 0;
}

template <class P>
bool waitUntil(P pred, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// One switch taken apart, in milliseconds.
struct SwitchSample {
  double total = 0, api = 0, tools = 0, handshake = 0;
};

double minOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The manager's own part of a bring-up and tear-down: Start and Stop with a
// wg-quick and an ip that do nothing, in a scratch runtime directory on the
// private /run (tmpfs, like the real one), less the cost of starting those
// three programs (the split rule's listing, up and down). The least of a
// few rounds, as the machine is shared.
double managerOwnShare(const std::string& config_text) {
  char tmpl[] = "/run/veltra-bench-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  tunnel::SetRuntimeDirForTesting(dir + "/run");
  tunnel::SetPublicStatusPathForTesting(dir + "/status");
  tunnel::SetProgramPathForTesting("wg-quick", "/bin/true");
  tunnel::SetProgramPathForTesting("ip", "/bin/true");
  tunnel::Manager m;
  std::vector<double> rounds, spawns;
  for (int i = 0; i < 10; ++i) {
    const auto t0 = Clock::now();
    (void)m.Start(config_text, "bench");
    (void)m.Stop();
    rounds.push_back(Ms(Clock::now() - t0).count());
    const auto s0 = Clock::now();
    (void)core::Run({"/bin/true"}, {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
    spawns.push_back(Ms(Clock::now() - s0).count());
  }
  tunnel::SetProgramPathForTesting("wg-quick", "");
  tunnel::SetProgramPathForTesting("ip", "");
  tunnel::SetRuntimeDirForTesting("");
  tunnel::SetPublicStatusPathForTesting("");
  std::filesystem::remove_all(dir);
  return std::max(0.0, minOf(rounds) - 3 * minOf(spawns));
}

// In the child: connect, then switch `switches` times between two servers.
// Writes "S total api tools handshake" per switch and "M manager" to `out`,
// or "E why".
void runSwitches(int switches, std::ostream& out) {
  core::InstallSignalHub();
  auto services = cmd::startUp({"connect"});
  auto keys = tunnel::GenerateKeyPair();
  if (!keys) {
    out << "E keys";
    return;
  }
  auto* session = new cmd::VpnSession;  // never destroyed, as in connect
  Buckets buckets;
  auto* host = new cmd::SessionHost(timedHost(cmd::realSessionHost(*services), buckets));
  session->services = services.get();
  session->host = host;
  session->privKey = keys->private_key;
  session->pubKey = keys->public_key;
  session->killSwitch = services->settings.KillSwitch;
  session->route.server_id = "de-ber-01";
  // Before the tunnel exists: with one up, Start would clean it away first.
  out << "M " << managerOwnShare("[Interface]\nPrivateKey = " + keys->private_key + "\n") << "\n";
  if (auto st = session->reconnect(); !st) {
    out << "E connect: " << st.error().Message();
    return;
  }
  if (!waitUntil(handshaken, std::chrono::seconds(20))) {
    out << "E no first handshake";
    return;
  }

  cmd::SwitchListener listener([session](const std::string& id) { cmd::switchOnRequest(*session, id); });
  for (int i = 0; i < switches; ++i) {
    const std::string target = i % 2 == 0 ? "nl-ams-01" : "de-ber-01";
    const std::string before = session->currentConnID();
    {
      std::lock_guard lock(buckets.mu);
      buckets.api = buckets.tools = 0;
    }
    const auto t0 = Clock::now();
    if (!tunnel::WriteSwitchRequest(target)) {
      out << "E write the request";
      return;
    }
    ::kill(::getpid(), SIGUSR1);
    const bool landed = waitUntil(
        [&] {
          std::lock_guard lock(session->mu);
          return session->connID != before && !session->recovering;
        },
        std::chrono::seconds(60));
    const auto t_landed = Clock::now();
    if (!landed || !waitUntil(handshaken, std::chrono::seconds(20))) {
      out << "E the switch did not land";
      return;
    }
    const auto t_shaken = Clock::now();
    std::lock_guard lock(buckets.mu);
    out << "S " << Ms(t_shaken - t0).count() << ' ' << buckets.api << ' ' << buckets.tools << ' '
        << Ms(t_shaken - t_landed).count() << "\n";
  }
  listener.Stop();
  session->shutdown();
  host->stopTunnel();
  (void)tunnel::DisableKillSwitch();
  (void)host->release(session->currentConnID());
  tunnel::ClearPublicStatus();
}

void BM_SwitchWhileConnected(benchmark::State& state) {
  if (!IsRoot()) return state.SkipWithError("needs root");
  World& w = TheWorld();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  constexpr int kSwitches = 10;
  for (auto _ : state) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return state.SkipWithError("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      // wg-quick's lines and the switch notices would drown the figures.
      const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::ostringstream o;
      if (auto why = tunnel::testutil::enterNamedNetns(Rig::kClientNs); !why.empty()) {
        o << "E " << why;
      } else if (std::system(("sh -c '" + w.Prelude() + "'").c_str()) != 0) {
        o << "E private /run";
      } else {
        runSwitches(kSwitches, o);
      }
      (void)WriteAllFd(out[1], o.str());
      ::_exit(0);
    }
    ::close(out[1]);
    std::istringstream in(ReadAllFd(out[0]));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);

    double manager = 0;
    std::vector<SwitchSample> samples;
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line.substr(std::min<size_t>(2, line.size())));
      if (line.rfind("E ", 0) == 0) return state.SkipWithError(("switch: " + line.substr(2)).c_str());
      if (line.rfind("M ", 0) == 0) f >> manager;
      if (line.rfind("S ", 0) == 0) {
        SwitchSample x;
        f >> x.total >> x.api >> x.tools >> x.handshake;
        samples.push_back(x);
      }
    }
    if (samples.empty()) return state.SkipWithError("no switch measured");
    auto column = [&](auto get) {
      std::vector<double> v;
      for (const auto& x : samples) v.push_back(get(x));
      return v;
    };
    // Ours: what is left of a switch once the API, the programs and the
    // handshake are taken out, with the manager's own bookkeeping (inside
    // the programs' bucket) put back.
    const auto own = column([&](const SwitchSample& x) { return x.total - x.api - x.tools - x.handshake + manager; });
    state.SetIterationTime(medianOf(column([](const SwitchSample& x) { return x.total; })) / 1000);
    state.counters["switches"] = static_cast<double>(samples.size());
    state.counters["total_ms"] = medianOf(column([](const SwitchSample& x) { return x.total; }));
    state.counters["api_ms"] = medianOf(column([](const SwitchSample& x) { return x.api; }));
    state.counters["programs_ms"] = medianOf(column([&](const SwitchSample& x) { return x.tools - manager; }));
    state.counters["handshake_ms"] = medianOf(column([](const SwitchSample& x) { return x.handshake; }));
    state.counters["own_median_ms"] = medianOf(own);
    state.counters["own_min_ms"] = minOf(own);
    state.counters["manager_own_ms"] = manager;
  }
}
BENCHMARK(BM_SwitchWhileConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The owner's processor time (its own and its reaped children's) over a
// minute of a connected session with nothing to do.
void BM_SessionAtRest(benchmark::State& state) {
  if (!IsRoot()) return state.SkipWithError("needs root");
  World& w = TheWorld();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  auto ticks = [](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    std::istringstream f(s.substr(s.rfind(')') + 2));
    std::string field;
    long total = 0;
    for (int i = 3; i <= 17 && f >> field; ++i) {
      if (i >= 14) total += std::stol(field);  // utime, stime, cutime, cstime
    }
    return total;
  };
  for (auto _ : state) {
    const auto log = w.dir.path() / "rest.log";
    auto pid = core::Start(w.InPrivateRun("exec " VELTRA_CLI_PATH " connect de-ber-01 >" + log.string() + " 2>&1"),
                           {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
    if (!pid) return state.SkipWithError("cannot start connect");
    const bool up =
        waitUntil([&] { return ReadFile(log).find("Connected.") != std::string::npos; }, std::chrono::seconds(30));
    if (!up) {
      ::kill(*pid, SIGKILL);
      ::waitpid(*pid, nullptr, 0);
      return state.SkipWithError("connect did not connect");
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long before = ticks(*pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long used = ticks(*pid) - before;
    state.SetIterationTime(seconds);
    state.counters["cpu_percent"] =
        100.0 * static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    ::kill(*pid, SIGTERM);
    ::waitpid(*pid, nullptr, 0);
  }
}
BENCHMARK(BM_SessionAtRest)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// 1,000 heartbeats through the real API client against the local service,
// on an injected clock that moves 120 s a tick: the resident memory after
// the first 100 and after all of them.
void BM_HeartbeatsResidentMemory(benchmark::State& state) {
  TestService svc;
  if (!svc.ok()) return state.SkipWithError(svc.error().c_str());
  api::ClientOptions o;
  o.origin = svc.AddressOrigin();
  o.pins = api::SplitPins(pki::kPins);
  o.ca_file = std::string(pki::kCaFile);
  o.tokens.load = []() -> core::Result<models::TokenPair> { return models::TokenPair{"at-bench", "rt-bench"}; };
  o.tokens.save = [](const models::TokenPair&) -> core::Status { return {}; };
  o.tokens.clear = [] {};
  o.tokens.lock = [](std::stop_token, std::chrono::steady_clock::time_point) -> core::Result<std::function<void()>> {
    return [] {};
  };
  cmd::Services services(config::Config{}, std::move(o), nullptr);
  auto keys = tunnel::GenerateKeyPair();
  models::ConnectRequest req;
  req.PublicKey = keys ? keys->public_key : "";
  req.DeviceName = "bench";
  req.Platform = "linux";
  req.PSKMode = true;
  auto conn = services.client.Connect(req);
  if (!conn) return state.SkipWithError(("connect: " + conn.error().Message()).c_str());

  const cmd::SessionHost host = cmd::realSessionHost(services);
  cmd::VpnSession session;
  session.services = &services;
  session.host = &host;
  session.connID = conn->ConnectionID;
  bool ended = false;
  const core::SystemTime t0 = std::chrono::system_clock::now();
  cmd::HeartbeatTask heartbeat(
      session, [&](const std::string&) { ended = true; }, t0);
  long after_100 = 0, after_1000 = 0;
  for (auto _ : state) {
    for (int i = 1; i <= 1000 && !ended; ++i) {
      heartbeat.Tick(t0 + i * std::chrono::seconds(120));
      if (i == 100) after_100 = RssKiB(::getpid());
    }
    after_1000 = RssKiB(::getpid());
  }
  const auto stats = svc.Stats();
  state.counters["requests"] = static_cast<double>(stats.requests);
  state.counters["rss_after_100_KiB"] = static_cast<double>(after_100);
  state.counters["rss_after_1000_KiB"] = static_cast<double>(after_1000);
  state.counters["growth_KiB"] = static_cast<double>(after_1000 - after_100);
}
BENCHMARK(BM_HeartbeatsResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltra::testing
