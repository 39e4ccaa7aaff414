// The time from the start of `veltra-vpn connect` to "Connected.", phase by
// phase, beside bare wg-quick up of a configuration of the same shape in the
// same rig, and the owner's resident memory while connected. Root only: the
// client runs in the rig's client namespace with a private /run, against the
// local account API in the server namespace.
//
// Phases come from the plain checklist (output to a file), whose step lines
// appear as each step starts; the file is polled every millisecond. "before_title" is start-up, the checks, the connect
// lock and the daily version request.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/process.h"
#include "rig_world_testing.h"
#include "testing/support/support.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Markers in the plain output, in order: the title, then each step's line
// as it starts ("label... "), then the summary. A phase is the time from
// one marker to the next, named after the first.
const std::pair<const char*, const char*> kMarkers[] = {
    {"Connecting", "start"},
    {"keys generated...", "keys"},
    {"resolving server...", "resolve"},
    {"ML-KEM keypair...", "mlkem"},
    {"session authorized...", "authorize"},
    {"PSK unsealed...", "psk"},
    {"tunnel config built...", "config"},
    {"post-quantum verified...", "pq"},
    {"kill switch armed...", "killswitch"},
    {"tunnel up...", "tunnel"},
    {"split tunnel...", "split_status_summary"},
    {"Connected.", ""},
};

void BM_ConnectToConnected(benchmark::State& state) {
  if (!testing::IsRoot()) return state.SkipWithError("needs root");
  World& w = TheWorld();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::map<std::string, double> phase_ms;
  double rss_kib = 0;
  for (auto _ : state) {
    const fs::path log = w.dir.path() / "owner.log";
    fs::remove(log);
    const auto t0 = Clock::now();
    auto pid = core::Start(w.InPrivateRun("exec " VELTRA_CLI_PATH " connect >" + log.string() + " 2>&1"),
                           {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
    if (!pid) return state.SkipWithError("cannot start connect");
    // Line by line as they appear.
    size_t next = 0;
    std::string prev = "before_title";  // start-up, checks, lock, version request
    auto last = t0;
    std::string text;
    while (next < std::size(kMarkers) && Clock::now() - t0 < std::chrono::seconds(30)) {
      text = ReadFile(log);
      while (next < std::size(kMarkers) && text.find(kMarkers[next].first) != std::string::npos) {
        const auto now = Clock::now();
        phase_ms[prev] += std::chrono::duration<double, std::milli>(now - last).count();
        prev = kMarkers[next].second;
        last = now;
        ++next;
      }
      if (waitpid(*pid, nullptr, WNOHANG) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto connected = Clock::now();
    if (text.find("Connected.") == std::string::npos) {
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
      return state.SkipWithError(("connect did not connect:\n" + text).c_str());
    }
    state.SetIterationTime(std::chrono::duration<double>(connected - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rss_kib = std::max(rss_kib, static_cast<double>(RssKiB(*pid)));
    kill(*pid, SIGTERM);
    waitpid(*pid, nullptr, 0);
  }
  phase_ms.erase("start");  // title to the first step: nothing happens there
  for (const auto& [name, ms] : phase_ms) {
    state.counters[name + "_ms"] = benchmark::Counter(ms / static_cast<double>(state.iterations()));
  }
  state.counters["owner_rss_KiB"] = rss_kib;
}
BENCHMARK(BM_ConnectToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// wg-quick up of the same shape of configuration (one peer with a
// pre-shared key, DNS line, full route) on a peer added by hand.
void BM_BareWgQuickUp(benchmark::State& state) {
  if (!testing::IsRoot()) return state.SkipWithError("needs root");
  World& w = TheWorld();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  auto key = core::RunChecked({"wg", "genkey"});
  auto pub = key ? core::RunChecked({"wg", "pubkey"}, {.stdin_data = key->out}) : key;
  auto psk = core::RunChecked({"wg", "genpsk"});
  if (!key || !pub || !psk) return state.SkipWithError("wg genkey");
  auto trim = [](std::string s) { return s.substr(0, s.find('\n')); };
  if (!w.rig.AddPeer(trim(pub->out), trim(psk->out), "10.66.0.200/32")) return state.SkipWithError("add peer");
  const fs::path conf = w.dir.path() / "veltravpn0.conf";
  std::ofstream(conf) << "[Interface]\nPrivateKey = " << trim(key->out)
                      << "\nAddress = 10.66.0.200/32\nDNS = 10.66.0.1\n\n[Peer]\nPublicKey = "
                      << w.rig.ServerPublicKey() << "\nPresharedKey = " << trim(psk->out)
                      << "\nEndpoint = 10.200.0.1:51820\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n";
  fs::permissions(conf, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  for (auto _ : state) {
    // The time of up alone, read by the shell around it.
    auto r = core::Run(w.InPrivateRun("a=$(date +%s%N); wg-quick up " + conf.string() +
                                      " >/dev/null 2>&1 || exit 1; b=$(date +%s%N); wg-quick down " + conf.string() +
                                      " >/dev/null 2>&1; echo $(( (b - a) / 1000 ))"));
    if (!r || !r->Ok()) return state.SkipWithError("wg-quick up failed");
    state.SetIterationTime(std::stod(r->out) / 1e6);
  }
}
BENCHMARK(BM_BareWgQuickUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace veltra::testing
