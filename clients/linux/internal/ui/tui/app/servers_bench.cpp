// The Servers pane over a fleet of 5,000: one whole frame (the list
// derived, sorted and drawn), the same under the latency sort with every
// server measured, and one filter keystroke (the input edited, the cursor
// clamped, the frame drawn).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "models/server_testing.h"
#include "platform/loop/key.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

constexpr int kFleet = 5000;

// Derives every property from the index, so each run measures the same fleet. The divisors differ,
// which mixes the flags, loads and cities instead of letting them repeat together.
void FillFleet(testutil::TestUI& ui) {
  static const char* const kCountries[] = {"DE", "FR", "CH", "SE", "US", "JP", "NL", "GB"};
  static const char* const kCities[] = {"Berlin", "Paris", "Zurich", "Stockholm", "New York", "Tokyo", "Amsterdam"};
  for (int i = 0; i < kFleet; ++i) {
    auto s = models::testing::Server(fmt::format("{}-{:04d}", kCountries[i % 8], i),
                                     {.location = kCountries[i % 8],
                                      .city = fmt::format("{} {}", kCities[i % 7], i % 13),
                                      .load = (i * 37 % 100) / 100.0});
    s.PQEnabled = i % 3 != 0;
    s.P2PEnabled = i % 5 == 0;
    s.Online = i % 17 != 0;
    // Product first, then remainder: the values lie between 5 and 304. The id is read here, before
    // the server is moved into the list.
    ui.m.list.latency[s.ID] = 5 + i * 7 % 300;
    ui.m.list.servers.push_back(std::move(s));
  }
  // These ids exist in the fleet: index 8 gives country 0 and so "DE-0008", index 9 gives
  // "FR-0009".
  ui.cfg.FavoriteServers = {"DE-0008", "FR-0001", "CH-0002"};
  ui.cfg.RecentServers = {"FR-0009", "DE-0016"};
  ui.m.screen.current = &serversPane;
  ui.m.screen.focus = contentFocus;
  // Puts the cursor far from the top of the list.
  ui.m.list.cursor = 2000;
}

void BM_ServersFrame(benchmark::State& state) {
  testutil::TestUI ui(120, 40);
  FillFleet(ui);
  // The argument is the sort index; 2 is the latency sort.
  ui.m.list.sortIndex = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(View(ui.m));
}
BENCHMARK(BM_ServersFrame)->Arg(0)->Arg(2)->ArgName("sort")->Unit(benchmark::kMicrosecond);

void BM_FilterKeystroke(benchmark::State& state) {
  testutil::TestUI ui(120, 40);
  FillFleet(ui);
  ui.m.list.filtering = true;
  (void)ui.m.list.filter.Focus();
  const loop::Key type{.type = loop::KeyType::kRune, .rune = U'e'};
  const loop::Key erase{.type = loop::KeyType::kBackspace};
  // Alternates typing and erasing, so the filter holds "e" or nothing and does not grow with the
  // iterations.
  bool typed = false;
  for (auto _ : state) {
    (void)ui.m.list.filter.Update(typed ? erase : type);
    typed = !typed;
    ui.m.list.cursor = 0;
    clampCursor(ui.m);
    benchmark::DoNotOptimize(View(ui.m));
  }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltra::tui
