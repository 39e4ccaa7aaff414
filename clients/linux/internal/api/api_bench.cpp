// Sequential requests through one client against the local test service:
// the time per request once connections are reused, and how many TLS
// handshakes the service saw for them.
#include <chrono>

#include <benchmark/benchmark.h>

#include "api/client.h"
#include "core/process.h"
#include "testing/service/service_fixture.h"

namespace veltra::api {
namespace {

std::vector<std::string> Pins() { return SplitPins(testing::pki::kPins); }

// Measures one client making one request per iteration, GetServers with a token when auth is set
// and GetVersion without one otherwise.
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
  // All four token hooks are set, so the client never falls back to the config token store. The
  // access token has no dot, so no expiry can be read from it and no early refresh adds requests
  // to the counts.
  o.tokens.load = []() -> core::Result<models::TokenPair> { return models::TokenPair{"at-bench", "rt-bench"}; };
  o.tokens.save = [](const models::TokenPair&) -> core::Status { return {}; };
  o.tokens.clear = [] {};
  o.tokens.lock = []() -> core::Result<std::function<void()>> { return [] {}; };
  Client client(std::move(o));
  // Clears the service's counts just before the loop, so the counters read after it cover the
  // measured requests.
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
  // Totals for the whole run, not rates: 100 iterations over one reused connection would show one
  // handshake.
  state.counters["requests"] = stats.requests;
  state.counters["handshakes"] = stats.handshakes;
  state.counters["connections"] = stats.connections;
}

void BM_AuthenticatedSequential(benchmark::State& state) { Run(state, true); }
void BM_PublicSequential(benchmark::State& state) { Run(state, false); }

// The same 100 sequential requests made by one run of the curl tool, which
// also keeps its connection: the reported time is per request.
void BM_PlainCurlSequential(benchmark::State& state) {
  constexpr int kRequests = 100;
  testing::TestService svc;
  if (!svc.ok()) {
    state.SkipWithError(svc.error().c_str());
    return;
  }
  std::vector<std::string> argv = {"curl",
                                   "-s",
                                   "--tlsv1.3",
                                   "--cacert",
                                   std::string(testing::pki::kCaFile),
                                   "-H",
                                   "User-Agent: Veltra-VPN-Linux/1.0"};
  // Each URL is followed by its own -o, since curl pairs outputs with URLs in order. With 7
  // leading arguments and 3 per request, argv holds 307 entries.
  for (int i = 0; i < kRequests; ++i) {
    argv.push_back(svc.AddressOrigin() + "/api/v1/version");
    argv.push_back("-o");
    argv.push_back("/dev/null");
  }
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kDiscard;
  opts.stderr_mode = core::Output::kDiscard;
  svc.Reset();
  for (auto _ : state) {
    // The clock covers the whole curl process, its start-up included.
    const auto start = std::chrono::steady_clock::now();
    auto r = core::Run(argv, opts);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!r || r->exit_code != 0) {
      state.SkipWithError("curl failed (is the curl tool installed?)");
      break;
    }
    // Spreads the run over its requests: 0.2 s for 100 requests is reported as 2 ms.
    state.SetIterationTime(took.count() / kRequests);
  }
  const auto stats = svc.Stats();
  state.counters["requests"] = stats.requests;
  state.counters["handshakes"] = stats.handshakes;
  state.counters["connections"] = stats.connections;
}

// The fixed 100 iterations match the 100 requests of the single curl run, so the counters can be
// compared directly.
BENCHMARK(BM_AuthenticatedSequential)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublicSequential)->Iterations(100)->Unit(benchmark::kMillisecond);
// UseManualTime makes the benchmark report the value given to SetIterationTime instead of its own
// measurement.
BENCHMARK(BM_PlainCurlSequential)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra::api
