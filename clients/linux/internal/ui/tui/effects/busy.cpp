/*
 * Returns the busy record to idle; the seq counter is left alone.
 */
#include "ui/tui/effects/busy.h"

#include "ui/tui/state/model.h"

namespace veltra::tui {

void clearBusy(model& m) {
  m.busy.label.clear();
  m.busy.action.clear();
  m.busy.slow = false;
  m.busy.id = 0;
}

}  // namespace veltra::tui
