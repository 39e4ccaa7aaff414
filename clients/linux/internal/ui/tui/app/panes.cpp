/*
 * Keeps the panes in one fixed list and moves the model between them, by pane or by place in that
 * list. The enterPane forms first do what selectPane does, then override the focus, and the forms
 * with an index find their pane through the same list. The digits hint reads the two ends of the
 * list, so it follows a change of order.
 */
#include "ui/tui/app/panes.h"

#include <string>
#include <string_view>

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
  m.screen.current = &p;
  if (!navigable(p)) m.screen.focus = headerFocus;
  return p.shown != nullptr ? p.shown(m) : loop::Cmd{};
}

loop::Cmd selectPane(model& m, int i) {
  const int n = static_cast<int>(paneOrder().size());
  // The second modulo makes a negative `i` wrap too: with three panes, -1 stays -1, then becomes
  // 2, the last.
  return selectPane(m, *paneOrder()[static_cast<size_t>(((i % n) + n) % n)]);
}

loop::Cmd enterPane(model& m, const pane& p) {
  loop::Cmd c = selectPane(m, p);
  if (navigable(p)) m.screen.focus = contentFocus;
  return c;
}

loop::Cmd enterPane(model& m, int i) {
  loop::Cmd c = selectPane(m, i);
  if (navigable(shownPane(m))) m.screen.focus = contentFocus;
  return c;
}

const binding& paneDigits() {
  static const std::string text = [] {
    const std::string_view first = paneOrder().front()->digits.keyText();
    const std::string_view last = paneOrder().back()->digits.keyText();
    return paneOrder().size() == 1 ? std::string(first) : std::string(first) + "-" + std::string(last);
  }();
  static const binding b{.shown = text};
  return b;
}

}  // namespace veltra::tui
