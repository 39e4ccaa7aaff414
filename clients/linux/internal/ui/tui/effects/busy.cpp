#include "ui/tui/effects/busy.h"

#include "ui/tui/model.h"

namespace veltra::tui {

void clearBusy(model& m) {
  m.busy.clear();
  m.busyAction.clear();
  m.busySlow = false;
  m.busyID = 0;
}

}  // namespace veltra::tui
