// `veltra-vpn status` once, as a whole process, beside `veltra-vpn version`,
// timed in pairs (one of each, one after the other) so that the load of a
// busy machine falls on both alike. The ratio is the figure: status should
// cost at most twice a version banner. Both run as an ordinary user (nobody
// when the benchmark runs as root, so that start-up does no root work on
// the host), where no tunnel is up: the disconnected report, with the
// default settings.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/process.h"
#include "testing/support/support.h"

namespace veltra::testing {
namespace {

using Clock = std::chrono::steady_clock;

double RunMs(const std::vector<std::string>& argv, const core::RunOptions& opts) {
  const auto t0 = Clock::now();
  auto r = core::Run(argv, opts);
  const auto took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return r && r->Ok() ? took : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StatusOnceAgainstVersion(benchmark::State& state) {
  core::RunOptions opts;
  opts.env = std::vector<std::string>{"HOME=/nonexistent", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "TERM=dumb"};
  if (IsRoot()) {
    opts.uid = 65534;
    opts.gid = 65534;
  }
  std::vector<double> version, status, ratio;
  for (auto _ : state) {
    const double v = RunMs({VELTRA_CLI_PATH, "version"}, opts);
    const double s = RunMs({VELTRA_CLI_PATH, "status"}, opts);
    if (v <= 0 || s <= 0) {
      state.SkipWithError("a run failed");
      return;
    }
    version.push_back(v);
    status.push_back(s);
    ratio.push_back(s / v);
  }
  state.counters["version_ms"] = Median(version);
  state.counters["status_ms"] = Median(status);
  state.counters["ratio"] = Median(ratio);
}
BENCHMARK(BM_StatusOnceAgainstVersion)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra::testing
