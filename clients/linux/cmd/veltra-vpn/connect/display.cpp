#include "veltra-vpn/connect/display.h"

#include "core/console.h"
#include "ui/caps.h"
#include "ui/color.h"
#include "ui/live/badge.h"
#include "ui/live/region.h"
#include "ui/live/stdio.h"

namespace veltra::cmd {

ConnectDisplay::ConnectDisplay(std::string title, std::vector<live::Step> steps)
    : region_(live::NewRegion(live::Stdout(), ui::Current())),
      list_(live::NewList(region_, std::move(title), std::move(steps))) {
  live::List* list = list_.get();
  // Without a capture, lines still reach the terminal, only not above the
  // checklist; that is no reason to stop.
  if (auto cap = live::StartCapture([list](std::string_view line) { list->Log(line); })) capture_ = *cap;
}

void ConnectDisplay::Connected(const std::vector<std::string>& summary) {
  list_->Finish();
  if (capture_) capture_->Stop();
  region_->CloseAndCommit();
  // The summary names what the service answered (server, endpoint).
  for (const std::string& line : summary) core::Out(live::SafeRow(line) + "\n");
  core::Out("\n");
  for (const std::string& line : live::Badge(live::Mark(), {ui::BoldColored(ui::Success, "Connected."),
                                                            ui::Colored(ui::Muted, "Press Ctrl+C to disconnect.")})) {
    core::Out(line + "\n");
  }
  core::Out("\n");
}

}  // namespace veltra::cmd
