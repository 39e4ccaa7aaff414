#include "ui/tui/app/panes.h"

#include "ui/tui/effects/commands.h"
#include "ui/tui/model.h"

namespace veltra::tui {

loop::Cmd selectPane(model& m, int p) {
  m.current = static_cast<pane>(((p % paneCount) + paneCount) % paneCount);
  if (!navigable(m.current)) m.focus = headerFocus;
  return m.current == settingsPane ? recheckCanary(m) : loop::Cmd{};
}

loop::Cmd enterPane(model& m, int p) {
  loop::Cmd c = selectPane(m, p);
  if (navigable(m.current)) m.focus = contentFocus;
  return c;
}

}  // namespace veltra::tui
