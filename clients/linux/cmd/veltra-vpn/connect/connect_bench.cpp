// The time from the start of `veltra-vpn connect` to "Connected.", phase by
// phase, and connect's own share of it: each iteration also brings a
// configuration of the same shape up with bare wg-quick in the same rig,
// and the own share is connect's time less that, pair by pair. Both clocks
// start in the same shell right before it starts the program, so the launch
// path around them (the namespace, the private /run) counts for neither.
// Also the owner's resident memory while connected. Root only: the client
// runs in the rig's client namespace with a private /run, against the local
// account API in the server namespace.
//
// Phases come from the plain checklist (output to a file), whose step lines
// appear as each step starts; the file is polled every millisecond.
// "before_title" is start-up, the clean-up after a crashed run, the checks,
// the connect lock and the daily version request (asked on every iteration:
// the settings are written afresh). Figures are medians over the iterations.
// For a figure before and after a change, VELTRA_BENCH_BASELINE names the
// build from before it: each iteration then runs both. With the argon2 tool
// on PATH each iteration also times it for the token key's parameters
// (Argon2id, 64 MiB, three passes, four lanes), the one derivation a
// connect pays, and "own_less_argon2" is the own share less that.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/process.h"
#include "testing/support/support.h"
#include "veltra-vpn/common/rig_world_testing.h"

namespace veltra::testing {
namespace {

namespace fs = std::filesystem;
using WallClock = std::chrono::system_clock;
using Ms = std::chrono::duration<double, std::milli>;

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

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The wall clock a shell wrote with `date +%s%N`.
WallClock::time_point stamp(const std::string& text) {
  return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
      std::chrono::nanoseconds(std::strtoll(text.c_str(), nullptr, 10))));
}

const std::string kSettings = R"({"kill_switch": true, "exit_country": "DE", "dns_server": "10.66.0.1"})";

// A configuration of the same shape as connect's (one peer with a
// pre-shared key, DNS line, full route) on a peer added by hand.
struct BareConfig {
  fs::path path;
  std::string error;

  explicit BareConfig(World& w) : path(w.dir.path() / "bare.conf") {
    auto key = core::RunChecked({"wg", "genkey"});
    auto pub = key ? core::RunChecked({"wg", "pubkey"}, {.stdin_data = key->out}) : key;
    auto psk = core::RunChecked({"wg", "genpsk"});
    if (!key || !pub || !psk) {
      error = "wg genkey";
      return;
    }
    auto trim = [](std::string s) { return s.substr(0, s.find('\n')); };
    if (!w.rig.AddPeer(trim(pub->out), trim(psk->out), "10.66.0.200/32")) {
      error = "add peer";
      return;
    }
    std::ofstream(path) << "[Interface]\nPrivateKey = " << trim(key->out)
                        << "\nAddress = 10.66.0.200/32\nDNS = 10.66.0.1\n\n[Peer]\nPublicKey = "
                        << w.rig.ServerPublicKey() << "\nPresharedKey = " << trim(psk->out)
                        << "\nEndpoint = 10.200.0.1:51820\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }

  // The time of up alone, read by the shell around it; a negative value
  // when it failed.
  double UpMs(World& w) const {
    auto r = core::Run(w.InPrivateRun("a=$(date +%s%N); wg-quick up " + path.string() +
                                      " >/dev/null 2>&1 || exit 1; b=$(date +%s%N); wg-quick down " + path.string() +
                                      " >/dev/null 2>&1; echo $(( (b - a) / 1000 ))"));
    if (!r || !r->Ok()) return -1;
    return std::stod(r->out) / 1000;
  }
};

// One connect from the start of the program to "Connected.", then its
// teardown: the time, the phases and the owner's resident memory.
struct ConnectRun {
  double total_ms = 0;
  std::map<std::string, double> phases;
  long rss_kib = 0;
  std::string error;
};

ConnectRun runConnect(World& w, const std::string& program) {
  ConnectRun out;
  // The version request is due again, as on a user's first connect of the
  // day.
  std::ofstream(w.home / ".config" / "veltra-vpn" / "config.json") << kSettings;
  const fs::path log = w.dir.path() / "owner.log";
  const fs::path started = w.dir.path() / "started";
  fs::remove(log);
  fs::remove(started);
  auto pid = core::Start(
      w.InPrivateRun("date +%s%N >" + started.string() + "; exec " + program + " connect >" + log.string() + " 2>&1"),
      {.stdout_mode = core::Output::kDiscard, .stderr_mode = core::Output::kDiscard});
  if (!pid) {
    out.error = "cannot start connect";
    return out;
  }
  // Line by line as they appear.
  size_t next = 0;
  std::string prev = "before_title";
  std::string text;
  std::optional<WallClock::time_point> t0;
  WallClock::time_point last;
  const auto give_up = WallClock::now() + std::chrono::seconds(30);
  while (next < std::size(kMarkers) && WallClock::now() < give_up) {
    if (!t0) {
      if (const std::string s = ReadFile(started); !s.empty() && s.back() == '\n') last = *(t0 = stamp(s));
    }
    text = ReadFile(log);
    while (t0 && next < std::size(kMarkers) && text.find(kMarkers[next].first) != std::string::npos) {
      const auto now = WallClock::now();
      out.phases[prev] += Ms(now - last).count();
      prev = kMarkers[next].second;
      last = now;
      ++next;
    }
    if (waitpid(*pid, nullptr, WNOHANG) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!t0 || text.find("Connected.") == std::string::npos) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    out.error = "connect did not connect:\n" + text;
    return out;
  }
  out.total_ms = Ms(last - *t0).count();
  out.phases.erase("start");  // title to the first step: nothing happens there
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  out.rss_kib = RssKiB(*pid);
  kill(*pid, SIGTERM);
  waitpid(*pid, nullptr, 0);
  return out;
}

// One run of the argon2 tool with the token key's parameters, from its
// start to its exit; a negative value when it is missing or fails.
double argon2ToolMs() {
  const auto start = WallClock::now();
  auto r =
      core::Run({"argon2", "veltra-bench-salt-32-bytes-long!", "-id", "-t", "3", "-m", "16", "-p", "4", "-l", "32"},
                {.stdin_data = std::string("a pass phrase of the usual length:0123456789abcdef")});
  if (!r || !r->Ok()) return -1;
  return Ms(WallClock::now() - start).count();
}

// With VELTRA_BENCH_BASELINE naming another build of the program (the one
// before a change), each iteration runs it too, beside the same bare
// wg-quick up, and its figures come with "baseline_" in front.
void BM_ConnectToConnected(benchmark::State& state) {
  if (!testing::IsRoot()) return state.SkipWithError("needs root");
  World& w = TheWorld();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  const BareConfig bare(w);
  if (!bare.error.empty()) return state.SkipWithError(bare.error.c_str());
  const char* baseline = std::getenv("VELTRA_BENCH_BASELINE");
  std::vector<std::pair<std::string, std::string>> programs = {{"", VELTRA_CLI_PATH}};
  if (baseline != nullptr && *baseline != '\0') programs.emplace_back("baseline_", baseline);
  std::map<std::string, std::vector<double>> figures;
  std::vector<double> bares;
  std::vector<double> argon2s;
  double rss_kib = 0;
  for (auto _ : state) {
    const double up = bare.UpMs(w);
    if (up < 0) return state.SkipWithError("wg-quick up failed");
    bares.push_back(up);
    const double argon2 = argon2ToolMs();
    if (argon2 >= 0) argon2s.push_back(argon2);
    for (const auto& [prefix, program] : programs) {
      const ConnectRun run = runConnect(w, program);
      if (!run.error.empty()) return state.SkipWithError(run.error.c_str());
      if (prefix.empty()) {
        state.SetIterationTime(run.total_ms / 1000);
        rss_kib = std::max(rss_kib, static_cast<double>(run.rss_kib));
      }
      figures[prefix + "total"].push_back(run.total_ms);
      figures[prefix + "own"].push_back(run.total_ms - up);
      if (argon2 >= 0) figures[prefix + "own_less_argon2"].push_back(run.total_ms - up - argon2);
      for (const auto& [name, ms] : run.phases) figures[prefix + name].push_back(ms);
    }
  }
  for (const auto& [name, ms] : figures) state.counters[name + "_ms"] = medianOf(ms);
  state.counters["bare_wg_quick_up_ms"] = medianOf(bares);
  if (!argon2s.empty()) state.counters["argon2_tool_ms"] = medianOf(argon2s);
  state.counters["owner_rss_KiB"] = rss_kib;
}
BENCHMARK(BM_ConnectToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
}  // namespace veltra::testing
