// Manager Start and Stop against bare wg-quick up and down of the same
// configuration in the namespace rig; the difference is our own overhead
// (validation, config writes, state and status files, interface checks).
// Root only; the process enters the rig's client namespace once.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>

#include "core/process.h"
#include "testing/rig/rig.h"
#include "tunnel/binaries.h"
#include "tunnel/keys.h"
#include "tunnel/manager/manager.h"
#include "tunnel/netns_testing.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/wgconfig.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;
using testing::Rig;

struct Env {
  // The rig is torn down from the namespaces we started in: its teardown
  // ends every process inside the client namespace, which would be us.
  ~Env() {
    if (!dir.empty()) (void)umount2((dir + "/run").c_str(), MNT_DETACH);
    if (home_mnt >= 0) (void)setns(home_mnt, CLONE_NEWNS);
    if (home_net >= 0) (void)setns(home_net, CLONE_NEWNET);
    rig.reset();
  }
  int home_net = -1;
  int home_mnt = -1;
  std::unique_ptr<Rig> rig;
  std::string dir;
  std::string config;
  std::string bare_path;
  std::string error;
};

// Set up once, before any benchmark thread exists (unshare of the mount
// namespace needs a single-threaded process).
void init(Env& x) {
  if (geteuid() != 0) {
    x.error = "needs root";
    return;
  }
  x.rig = std::make_unique<Rig>();
  if (!x.rig->SetupError().empty()) {
    x.error = x.rig->SetupError();
    return;
  }
  auto keys = GenerateKeyPair();
  auto psk = GenerateKeyPair();
  if (!keys || !psk || !x.rig->AddPeer(keys->public_key, psk->private_key, "10.66.0.2/32")) {
    x.error = "peer";
    return;
  }
  auto cfg = BuildSingleHopConfig(keys->private_key, ConnectAnswer{.server_public_key = x.rig->ServerPublicKey(),
                                                                   .tunnel_ip = "10.66.0.2/32",
                                                                   .dns = Rig::kServerTunnelAddr,
                                                                   .server_endpoint = "10.200.0.1:51820",
                                                                   .preshared_key = psk->private_key});
  if (!cfg) {
    x.error = cfg.error().Message();
    return;
  }
  x.config = *cfg;
  x.dir = x.rig->Dir() + "/bench";
  fs::create_directories(x.dir + "/run");
  fs::create_directories(x.dir + "/bare");
  chmod(x.dir.c_str(), 0700);
  SetRuntimeDirForTesting(x.dir + "/run");
  SetPublicStatusPathForTesting(x.dir + "/status");
  // wg-quick takes the interface name from the file name.
  x.bare_path = x.dir + "/bare/veltravpn0.conf";
  {
    std::ofstream(x.bare_path) << x.config;
    chmod(x.bare_path.c_str(), 0600);
  }
  x.home_net = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  x.home_mnt = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (auto r = testutil::enterNamedNetns(Rig::kClientNs); !r.empty()) {
    x.error = r;
    return;
  }
  // The runtime directory lives on tmpfs ("/run") on every usual system;
  // this machine's /run is on disk, where each fsync would be timed.
  if (mount("tmpfs", (x.dir + "/run").c_str(), "tmpfs", 0, "mode=0700") != 0) x.error = "tmpfs";
  // wg-quick's own chatter would drown the figures.
  std::freopen("/dev/null", "w", stderr);
}

Env& env() {
  static Env e;
  static const bool once = (init(e), true);
  (void)once;
  return e;
}

bool wgQuick(const char* verb, const std::string& path) {
  core::RunOptions o;
  o.stdout_mode = core::Output::kDiscard;
  o.stderr_mode = core::Output::kDiscard;
  auto r = core::Run({"wg-quick", verb, path}, o);
  return r && r->Ok();
}

void BM_ManagerStart(benchmark::State& state) {
  auto& e = env();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  Manager m;
  for (auto _ : state) {
    if (!m.Start(e.config, "bench")) return state.SkipWithError("start failed");
    state.PauseTiming();
    (void)m.Stop();
    state.ResumeTiming();
  }
}

void BM_ManagerStop(benchmark::State& state) {
  auto& e = env();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  Manager m;
  for (auto _ : state) {
    state.PauseTiming();
    if (!m.Start(e.config, "bench")) return state.SkipWithError("start failed");
    state.ResumeTiming();
    if (!m.Stop()) return state.SkipWithError("stop failed");
  }
}

void BM_BareWgQuickUp(benchmark::State& state) {
  auto& e = env();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  for (auto _ : state) {
    if (!wgQuick("up", e.bare_path)) return state.SkipWithError("wg-quick up failed");
    state.PauseTiming();
    (void)wgQuick("down", e.bare_path);
    state.ResumeTiming();
  }
}

void BM_BareWgQuickDown(benchmark::State& state) {
  auto& e = env();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    if (!wgQuick("up", e.bare_path)) return state.SkipWithError("wg-quick up failed");
    state.ResumeTiming();
    if (!wgQuick("down", e.bare_path)) return state.SkipWithError("wg-quick down failed");
  }
}

// Our own part alone: wg-quick replaced by /bin/true (root-owned, does
// nothing), so what remains is the validation, the stale-interface test,
// the config writes, the state and status files and the interface checks.
void BM_ManagerStartStopOwnOverhead(benchmark::State& state) {
  auto& e = env();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  SetProgramPathForTesting("wg-quick", "/bin/true");
  Manager m;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      if (!m.Start(e.config, "bench")) return state.SkipWithError("start failed");
      state.PauseTiming();
      (void)m.Stop();
      state.ResumeTiming();
    } else {
      state.PauseTiming();
      if (!m.Start(e.config, "bench")) return state.SkipWithError("start failed");
      state.ResumeTiming();
      if (!m.Stop()) return state.SkipWithError("stop failed");
    }
  }
  SetProgramPathForTesting("wg-quick", "");
}

// Interleaved, so a busy machine slows both sides alike.
BENCHMARK(BM_BareWgQuickUp)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerStart)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWgQuickDown)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerStop)->Iterations(10)->Unit(benchmark::kMillisecond);
// What starting one program costs here, to subtract from the figures above
// (the overhead run still starts /bin/true in place of wg-quick).
void BM_ExecBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::Run({"/bin/true"}));
}

// Argument 0: Start, 1: Stop.
BENCHMARK(BM_ManagerStartStopOwnOverhead)->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecBaseline)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra::tunnel
