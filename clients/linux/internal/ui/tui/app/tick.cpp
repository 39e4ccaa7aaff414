#include "ui/tui/app/tick.h"

#include "ui/tui/effects/commands.h"
#include "ui/tui/effects/link.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/model.h"
#include "ui/tui/notice.h"

namespace veltra::tui {

std::string slowNotice(const model& m) {
  // Only a running connect is cancelled by d; for a disconnect or the
  // clearing of the kill switch the key only says it is already running.
  const bool cancellable = m.busyAction == "connect";
  return m.busy + " is taking longer than usual \u2014 L shows the log" + (cancellable ? ", d cancels it" : "");
}

loop::Cmd onTick(model& m, const tickMsg& msg) {
  ++m.frame;
  tickNotice(m);
  if (!m.busy.empty() && !m.busySlow && msg.at - m.busyStart > kSlowAction) {
    m.busySlow = true;
    setNotice(m, slowNotice(m), noticeLevel::warning);
  }
  return loop::Batch(tick(), pollLink(), pollStatus(), m.busy.empty() ? loop::Cmd{} : readSessionLog());
}

}  // namespace veltra::tui
