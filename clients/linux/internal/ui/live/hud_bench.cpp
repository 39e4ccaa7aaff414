#include <benchmark/benchmark.h>

#include "ui/color.h"
#include "ui/live/hud.h"

namespace veltra::live {
namespace {

// One frame of a full panel on a 200-column Unicode terminal in colour,
// the histories full: what the repaint thread builds every second.
void BM_PanelFrame(benchmark::State& state) {
  ui::SetColorEnabled(true);
  ui::Caps caps{.interactive = true, .color = true, .unicode = true, .width = 200, .height = 50};
  HUD hud(NewRegion(Stdout(), ui::Caps{}), caps);
  HUDModel m;
  m.country_code = "DE";
  m.city = "Frankfurt";
  m.latency = "23 ms";
  m.uptime = "01:02:03";
  m.rx_rate = "1.5 MB/s";
  m.tx_rate = "120.0 KB/s";
  m.exit_ip = "203.0.113.7";
  m.tunnel_ip = "10.8.0.2";
  m.tags = {"[KS]", "[DNS]", "[PAD]", "[PQ]"};
  m.status = "protected";
  for (int i = 0; i < 12; ++i) {
    m.rx_bps = 1000 * i;
    m.tx_bps = 100 * i;
    hud.Update(m);
  }
  for (auto _ : state) benchmark::DoNotOptimize(hud.Frame());
}
BENCHMARK(BM_PanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltra::live
