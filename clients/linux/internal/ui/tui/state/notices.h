// The notice line's state as the model holds it; what sets and shows it is
// notice.h.
#pragma once

#include <string>
#include <vector>

#include "ui/tui/state/messages.h"

namespace veltra::tui {

struct noticeState {
  std::string text;  // empty when none
  noticeLevel level = noticeLevel::info;
  int ttl = 0;                     // ticks until the notice goes
  bool followUp = false;           // the shown notice is a follow-up (notice.h)
  std::vector<noticeMsg> waiting;  // follow-ups to show next, oldest first
};

}  // namespace veltra::tui
