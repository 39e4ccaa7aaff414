// What connect shows while it works: a live checklist of the road on the
// real standard output, every other line of output diverted above it, and
// the summary printed once the tunnel is up.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/live/capture.h"
#include "ui/live/list.h"
#include "ui/live/region.h"

namespace veltra::cmd {

class ConnectDisplay {
 public:
  ConnectDisplay(std::string title, std::vector<live::Step> steps);
  ConnectDisplay(const ConnectDisplay&) = delete;
  ConnectDisplay& operator=(const ConnectDisplay&) = delete;

  bool Plain() const { return region_->Plain(); }
  void Title(std::string title) { list_->Title(std::move(title)); }
  void Start(std::string_view key) { list_->Start(key); }
  void Done(std::string_view key, std::string_view detail = {}) { list_->Done(key, detail); }
  void Warn(std::string_view key, std::string_view detail) { list_->Warn(key, detail); }
  void Fail(std::string_view key, std::string_view detail = {}) { list_->Fail(key, detail); }

  // Ends the checklist (it stays on screen), puts the streams back and
  // prints the summary lines with the "Connected." badge.
  void Connected(const std::vector<std::string>& summary);

 private:
  std::shared_ptr<live::Region> region_;
  std::unique_ptr<live::List> list_;
  std::shared_ptr<live::Capture> capture_;
};

}  // namespace veltra::cmd
