// Sequential requests through one client against the local test service:
// the time per request once connections are reused, and how many TLS
// handshakes the service saw for them.
#include <benchmark/benchmark.h>

#include "api/client.h"
#include "testing/service/service_fixture.h"

namespace veltra::api {
namespace {

std::vector<std::string> Pins() {
  std::vector<std::string> out;
  std::string_view all = testing::pki::kPins;
  while (!all.empty()) {
    const size_t semi = all.find(';');
    out.emplace_back(all.substr(0, semi));
    if (semi == std::string_view::npos) break;
    all.remove_prefix(semi + 1);
  }
  return out;
}

void Run(benchmark::State& state, bool auth) {
  testing::TestService svc;
  if (!svc.ok()) {
    state.SkipWithError(svc.error().c_str());
    return;
  }
  ClientOptions o;
  o.origin = svc.AddressOrigin();
  o.pins = Pins();
  o.ca_file = std::string(testing::pki::kCaFile);
  o.tokens.load = []() -> core::Result<models::TokenPair> { return models::TokenPair{"at-bench", "rt-bench"}; };
  o.tokens.save = [](const models::TokenPair&) -> core::Status { return {}; };
  o.tokens.clear = [] {};
  o.tokens.lock = []() -> core::Result<std::function<void()>> { return [] {}; };
  Client client(std::move(o));
  svc.Reset();
  for (auto _ : state) {
    if (auth) {
      auto r = client.GetServers();
      if (!r) state.SkipWithError(r.error().c_str());
      benchmark::DoNotOptimize(r);
    } else {
      auto r = client.GetVersion();
      if (!r) state.SkipWithError(r.error().c_str());
      benchmark::DoNotOptimize(r);
    }
  }
  const auto stats = svc.Stats();
  state.counters["requests"] = stats.requests;
  state.counters["handshakes"] = stats.handshakes;
  state.counters["connections"] = stats.connections;
}

void BM_AuthenticatedSequential(benchmark::State& state) { Run(state, true); }
void BM_PublicSequential(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_AuthenticatedSequential)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublicSequential)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra::api
