// LoadTokens costs: the first call of a process (one Argon2id derivation of
// 64 MiB) and every later call (a file read and one AES-GCM open).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "config/config_testing.h"
#include "config/tokens.h"

namespace veltra::config {
namespace {

namespace fs = std::filesystem;

// A home in a temporary folder, for the current user by their real name and
// uid, on a machine without keyctl (so no keyring is touched).
struct Bench {
  fs::path root;
  privilege::FakeMachine machine;
  std::optional<privilege::ScopedHost> host;

  Bench() {
    char tmpl[] = "/tmp/veltra-config-bench-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "home");
    auto me = privilege::SystemHost().user_by_id(getuid());
    machine.euid = geteuid();
    machine.ruid = getuid();
    machine.users = {{me ? me->name : "u", static_cast<uint32_t>(getuid()), static_cast<uint32_t>(getgid()),
                      (root / "home").string()}};
    machine.run = [](const std::vector<std::string>&, const core::RunOptions&) -> core::Result<core::RunResult> {
      return core::Fail(core::Error("keyctl not installed"));
    };
    host.emplace(machine.MakeHost());
    ResetKeyCacheForTesting();
    if (!SaveTokens({"eyJhbGciOiJFZERTQSJ9.access.token", "eyJhbGciOiJFZERTQSJ9.refresh.token"})) std::abort();
  }
  ~Bench() {
    host.reset();
    ResetKeyCacheForTesting();
    fs::remove_all(root);
  }
};

void ReportPeakRSS(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_FirstLoadTokens(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    state.PauseTiming();
    ResetKeyCacheForTesting();  // as a fresh process
    state.ResumeTiming();
    auto t = LoadTokens();
    if (!t) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  ReportPeakRSS(state);
}
BENCHMARK(BM_FirstLoadTokens)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CachedLoadTokens(benchmark::State& state) {
  Bench b;
  if (!LoadTokens()) std::abort();
  for (auto _ : state) {
    auto t = LoadTokens();
    if (!t) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  ReportPeakRSS(state);
}
BENCHMARK(BM_CachedLoadTokens)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same through the real user database and environment (the cached key
// was derived for the same name and uid, so no keyring is consulted).
void BM_CachedLoadTokensSystemHost(benchmark::State& state) {
  Bench b;
  if (!LoadTokens()) std::abort();
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  setenv("HOME", (b.root / "home").c_str(), 1);
  b.host.reset();
  for (auto _ : state) {
    auto t = LoadTokens();
    if (!t) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  if (old_home)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}
BENCHMARK(BM_CachedLoadTokensSystemHost)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace veltra::config
