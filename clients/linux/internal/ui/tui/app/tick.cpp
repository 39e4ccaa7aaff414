#include "ui/tui/app/tick.h"

#include "ui/tui/effects/commands.h"
#include "ui/tui/effects/link.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

std::string slowNotice(const model& m) {
  // Only a running connect is cancelled by d; for a disconnect or the
  // clearing of the kill switch the key only says it is already running.
  const bool cancellable = m.busy.action == "connect";
  return m.busy.label + " is taking longer than usual \u2014 L shows the log" + (cancellable ? ", d cancels it" : "");
}

loop::Cmd onTick(model& m, const tickMsg& msg) {
  ++m.screen.frame;
  tickNotice(m);
  if (!m.busy.label.empty() && !m.busy.slow && msg.at - m.busy.start > kSlowAction) {
    m.busy.slow = true;
    setNotice(m, slowNotice(m), noticeLevel::warning);
  }
  return loop::Batch(tick(), pollLink(), pollStatus(), m.busy.label.empty() ? loop::Cmd{} : readSessionLog());
}

}  // namespace veltra::tui
