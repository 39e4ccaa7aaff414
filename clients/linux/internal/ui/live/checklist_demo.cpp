// A small program for the terminal tests: a connect-like checklist with
// output capture, driven to the end ("run"), held on a running step until
// interrupted ("hold"), or ended by a fatal error in the middle ("fatal").
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/console.h"
#include "core/signals.h"
#include "ui/caps.h"
#include "ui/color.h"
#include "ui/live/capture.h"
#include "ui/live/list.h"
#include "ui/live/stdio.h"
#include "ui/restore.h"

using namespace veltra;

namespace {

// Called from the middle of the checklist, so ui::Restore runs before the message is written.
// _exit runs no destructors and no atexit handlers, which is why the stdio buffers are flushed by
// hand first.
[[noreturn]] void Fatal(const std::string& message) {
  ui::Restore();
  live::Stderr()->Write(ui::Colored(ui::Danger, "Error: ") + message + "\n");
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  core::InstallSignalHub();
  const ui::Caps caps = ui::Current();
  ui::SetColorEnabled(caps.color);
  auto release_guard = ui::Guard();
  const std::string mode = argc > 1 ? argv[1] : "run";

  // The loop below picks its special cases by index into this table, so the order matters: 3 is
  // "psk" and 5 is "tunnel".
  const std::vector<std::pair<const char*, const char*>> road = {
      {"keys", "Generating keys"},   {"mlkem", "ML-KEM key"}, {"authorize", "Authorizing"}, {"psk", "Opening PSK"},
      {"config", "Building config"}, {"tunnel", "Tunnel up"}, {"dns", "DNS blocking"},
  };
  std::vector<live::Step> steps;
  for (auto [k, l] : road) steps.push_back(live::Step{.key = k, .label = l});

  auto region = live::NewRegion(live::Stdout(), caps);
  auto list = live::NewList(region, "Connecting to demo", steps);
  // The callback holds `list` by reference, so the list must outlive the capture; the capture is
  // stopped below while the list still exists.
  auto capture = live::StartCapture([&list](std::string_view line) { list->Log(line); });
  if (!capture) Fatal(capture.error().Message());

  for (size_t i = 0; i < road.size(); ++i) {
    const char* key = road[i].first;
    // By now three steps are done, so the error strikes with "psk" running and three more pending.
    if (mode == "fatal" && i == 3) {
      core::Warn("captured before the error");
      list->Start(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Fatal("demo failure");
    }
    list->Start(key);
    if (mode == "hold" && i == 5) {
      // pause returns after each handled signal, so the loop keeps the step running.
      for (;;) pause();  // until Ctrl+C
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    if (i == 1) core::Out("note: the server list is cached\n");
    if (i == 3) core::Warn("slow answer from the API");
    if (i + 1 == road.size()) {
      list->Warn(key, "unavailable");
    } else {
      list->Done(key, "step " + std::to_string(i + 1));
    }
  }
  // Finish joins the repaint thread and draws the last frame, so it comes before the region is
  // closed.
  list->Finish();
  (*capture)->Stop();
  region->CloseAndCommit();
  core::Out("finished\n");
  std::fflush(nullptr);
  _exit(0);
}
