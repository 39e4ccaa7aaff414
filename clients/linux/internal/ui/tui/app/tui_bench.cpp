// Speed of the loop's own work: a full 200x60 frame, and one tick's
// update with the answers of its polls (the reads themselves run on
// workers, measured apart).
#include <benchmark/benchmark.h>

#include "models/server_testing.h"
#include "ui/tui/app/frame.h"
#include "ui/tui/effects/link.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using namespace std::chrono_literals;

void Fill(testutil::TestUI& ui) {
  for (int i = 0; i < 120; ++i) {
    ui.m.list.servers.push_back(
        models::testing::Server("de-ber-" + std::to_string(i), {.location = "de", .city = "Berlin"}));
  }
  ui.m.screen.current = &serversPane;
  ui.m.screen.focus = contentFocus;
  ui.m.tunnel.link = linkState{true, "10.66.0.2", 123456789, 98765, 4096, 512, ui.clock};
  ui.m.tunnel.status = tunnel::PublicStatus{.killswitch_active = true, .interface = "veltravpn0", .pq = true};
  ui.m.notice.text = "connected";
}

void BM_ViewFullFrame(benchmark::State& state) {
  testutil::TestUI ui(200, 60);
  Fill(ui);
  for (auto _ : state) benchmark::DoNotOptimize(View(ui.m));
}
BENCHMARK(BM_ViewFullFrame);

void BM_TickWithItsPolls(benchmark::State& state) {
  testutil::TestUI ui(200, 60);
  Fill(ui);
  ui.m.busy.label = "Connecting to de-ber-01";
  const statusMsg status{ui.m.tunnel.status};
  linkState sample = ui.m.tunnel.link;
  for (auto _ : state) {
    sample.At += 250ms;
    sample.Tx += 1000;
    benchmark::DoNotOptimize(ui.Send(tickMsg{sample.At}));
    benchmark::DoNotOptimize(ui.Send(linkMsg{sample}));
    benchmark::DoNotOptimize(ui.Send(status));
  }
}
BENCHMARK(BM_TickWithItsPolls);

// Off the loop: the interface lookup, two counters and the status file.
void BM_PollReads(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(readLink());
    benchmark::DoNotOptimize(tunnel::ReadPublicStatus());
  }
}
BENCHMARK(BM_PollReads);

}  // namespace
}  // namespace veltra::tui
