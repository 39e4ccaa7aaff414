#include "ui/tui/app/panes.h"

#include "ui/tui/app/home.h"
#include "ui/tui/pane.h"
#include "ui/tui/servers/pane.h"
#include "ui/tui/settings/view.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

// The one order of the panes: their tabs from the left, and where tab and
// the arrows go next.
std::span<const pane* const> paneOrder() {
  static const pane* const rows[] = {&homePane, &serversPane, &settingsPane};
  return rows;
}

loop::Cmd selectPane(model& m, const pane& p) {
  m.current = &p;
  if (!navigable(p)) m.focus = headerFocus;
  return p.shown != nullptr ? p.shown(m) : loop::Cmd{};
}

loop::Cmd selectPane(model& m, int i) {
  const int n = static_cast<int>(paneOrder().size());
  return selectPane(m, *paneOrder()[static_cast<size_t>(((i % n) + n) % n)]);
}

loop::Cmd enterPane(model& m, const pane& p) {
  loop::Cmd c = selectPane(m, p);
  if (navigable(p)) m.focus = contentFocus;
  return c;
}

loop::Cmd enterPane(model& m, int i) {
  loop::Cmd c = selectPane(m, i);
  if (navigable(shownPane(m))) m.focus = contentFocus;
  return c;
}

}  // namespace veltra::tui
